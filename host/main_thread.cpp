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
    // Not g_main_context_invoke: it runs the function at once on any thread that
    // can take the context, so before or after the loop runs, work meant for the
    // loop would run early, or on the calling worker thread.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace host
