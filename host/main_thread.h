#pragma once
// Everything that touches GTK or WebKit happens on the main thread; other
// threads hand work over with run_on_main().
#include <functional>

namespace host {

// Marks the calling thread as the main thread (called once by the app at start).
void mark_main_thread();
bool on_main_thread();

// Queues fn to run on the main loop. Safe from any thread; never runs fn inline.
void run_on_main(std::function<void()> fn);

}  // namespace host
