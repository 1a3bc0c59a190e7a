#include "host/main_thread.h"

#include <glib.h>

#include <memory>
#include <thread>

namespace host {

namespace {
std::thread::id g_main_id;
}

void mark_main_thread() { g_main_id = std::this_thread::get_id(); }
bool on_main_thread() { return std::this_thread::get_id() == g_main_id; }

void run_on_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));  // owned by the idle source below
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace host
