#pragma once
// Sole owner of a C library's handle: the handle type and its release function
// name the owner, so a library's deleter is written once.
#include <memory>

namespace base {

template <auto Release>
struct ReleaseWith {
    template <class T>
    void operator()(T* p) const {
        if (p) Release(p);
    }
};

template <class T, auto Release>
using Handle = std::unique_ptr<T, ReleaseWith<Release>>;

}  // namespace base
