#pragma once
// Shared owning pointer for GObject instances: unrefs when the last copy goes.
#include <glib-object.h>

#include <memory>

namespace base {

template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    explicit GObjectPtr(T* p) { reset(p); }
    T* get() const { return p_.get(); }
    void reset(T* p = nullptr) {
        if (p)
            p_.reset(p, [](T* q) { g_object_unref(q); });
        else
            p_.reset();
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    std::shared_ptr<T> p_;
};

}  // namespace base
