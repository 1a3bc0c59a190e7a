#pragma once
// Everything that touches GTK or WebKit happens on the main thread; other
// threads hand work over with run_on_main().
#include <functional>
#include <memory>

namespace host {

// Marks the calling thread as the main thread (called once by the app at start).
void mark_main_thread();
bool on_main_thread();

// Queues fn to run on the main loop. Safe from any thread; never runs fn inline.
void run_on_main(std::function<void()> fn);

// Shares p so that it is destroyed on the main thread whichever copy goes last:
// for what holds GTK, WebKit or JavaScriptCore objects but is kept by work that
// ends on other threads (a reply's last copy can go in a worker). Released on a
// worker, the object waits for the main loop.
template <class T>
std::shared_ptr<T> main_thread_owned(std::unique_ptr<T> p) {
    return std::shared_ptr<T>(p.release(), [](T* q) {
        if (on_main_thread()) {
            delete q;
            return;
        }
        run_on_main([q] { delete q; });
    });
}

}  // namespace host
