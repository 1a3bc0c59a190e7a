#include "host/main_thread.h"

#include <glib.h>

#include "base/glib_handles.h"

#include <memory>
#include <thread>

namespace host {

namespace {
std::thread::id g_main_id;
}

void mark_main_thread() { g_main_id = std::this_thread::get_id(); }
bool on_main_thread() { return std::this_thread::get_id() == g_main_id; }

void run_on_main(std::function<void()> fn) {
    using Job = std::function<void()>;
    auto boxed = std::make_unique<Job>(std::move(fn));  // handed to the idle source below
    // Not g_main_context_invoke: it runs the function at once on any thread that
    // can take the context, so before or after the loop runs, work meant for the
    // loop would run early, or on the calling worker thread.
    // The context holds its own reference to the source until it has run.
    base::GSourceHandle source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source.get(),
        [](gpointer data) -> gboolean {
            (*static_cast<Job*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed.release(), [](gpointer data) { std::unique_ptr<Job> owned(static_cast<Job*>(data)); });
    g_source_attach(source.get(), nullptr);
}

}  // namespace host
