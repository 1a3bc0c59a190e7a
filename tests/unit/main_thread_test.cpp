// Work handed to the main loop runs there, in the loop, whoever hands it over and
// whether or not the loop is already running.
#include "host/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Dispatches what the default context has ready until `done` holds or a second has passed.
template <class Done>
void run_loop_until(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

TEST(RunOnMain, WaitsForTheLoopFromTheMainThreadAndFromWorkers) {
    host::mark_main_thread();

    // The main thread before its loop runs (the set-up step is handed over this way).
    bool ran = false;
    int depth = -1;
    host::run_on_main([&] {
        ran = true;
        depth = g_main_depth();
    });
    EXPECT_FALSE(ran) << "ran before the loop did";
    run_loop_until([&] { return ran; });
    EXPECT_TRUE(ran);
    EXPECT_GT(depth, 0) << "ran outside a dispatch of the loop";

    // A worker while the main thread is not iterating: the work must still wait for
    // the main thread, never run on the worker.
    bool done = false;
    std::thread::id where;
    std::thread worker([&] {
        host::run_on_main([&] {
            where = std::this_thread::get_id();
            done = true;
        });
    });
    worker.join();
    EXPECT_FALSE(done) << "ran on the worker";
    run_loop_until([&] { return done; });
    EXPECT_TRUE(done);
    EXPECT_EQ(where, std::this_thread::get_id());
}

// What holds engine objects is destroyed on the main thread, even when the last
// copy goes on a worker (a reply answered and dropped by a task). The engine's
// script contexts live in maps only the main thread may touch: released on a
// worker, the program crashed now and then at its next call.
TEST(MainThreadOwned, TheLastCopyGoneOnAWorkerIsDestroyedOnTheMainThread) {
    host::mark_main_thread();
    struct Probe {
        std::thread::id* where;
        bool* gone;
        ~Probe() {
            *where = std::this_thread::get_id();
            *gone = true;
        }
    };
    std::thread::id where;
    bool gone = false;
    auto held = host::main_thread_owned(std::make_unique<Probe>(&where, &gone));
    std::thread worker([copy = std::move(held)]() mutable { copy.reset(); });
    worker.join();
    EXPECT_FALSE(gone) << "destroyed on the worker";
    run_loop_until([&] { return gone; });
    ASSERT_TRUE(gone);
    EXPECT_EQ(where, std::this_thread::get_id());

    // Gone on the main thread itself, it goes at once.
    where = {};
    gone = false;
    auto local = host::main_thread_owned(std::make_unique<Probe>(&where, &gone));
    local.reset();
    EXPECT_TRUE(gone);
}

}  // namespace
