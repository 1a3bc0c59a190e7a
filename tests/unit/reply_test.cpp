// Every page call gets exactly one answer: a reply whose last copy goes without
// one answers with an error, and a task or queued job that throws answers its
// call with the exception's text and holds up nothing after it.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/invocation.h"
#include "host/main_thread.h"
#include "host/tasks.h"

using base::Result;
using host::Json;
using host::Reply;

namespace {

// Every answer a reply delivered, with the thread it was delivered on.
struct Answers {
    std::mutex mu;
    std::vector<Result<Json>> got;
    std::vector<std::thread::id> threads;

    Reply reply() {
        return Reply([this](Result<Json> r) {
            std::lock_guard lock(mu);
            got.push_back(std::move(r));
            threads.push_back(std::this_thread::get_id());
        });
    }
    std::size_t count() {
        std::lock_guard lock(mu);
        return got.size();
    }
};

// Runs the main loop until `n` answers arrived or the time is up.
void wait_for(Answers& a, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(2)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (a.count() < n && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

class Replies : public ::testing::Test {
protected:
    void SetUp() override { host::mark_main_thread(); }
};

TEST_F(Replies, ADroppedReplyAnswersWithAnErrorOnceAndAnAnsweredOneIsLeftAlone) {
    Answers a;
    {
        Reply r = a.reply();
        Reply copy = r;  // NOLINT(performance-unnecessary-copy-initialization): a command body that kept a copy and
                         // returned early
    }
    ASSERT_EQ(a.count(), 1u);
    ASSERT_FALSE(a.got[0].ok());
    EXPECT_EQ(a.got[0].error(), "the call ended without an answer");

    Answers b;
    {
        Reply r = b.reply();
        r.ok(7);
    }
    wait_for(b, 2, std::chrono::milliseconds(200));
    ASSERT_EQ(b.count(), 1u) << "an answered reply is not answered again when it goes";
    EXPECT_EQ(b.got[0].value(), 7);
}

TEST_F(Replies, AReplyDroppedOnAWorkerIsAnsweredOnTheMainThread) {
    Answers a;
    std::thread worker([r = a.reply()]() mutable { r = Reply(); });
    worker.join();
    EXPECT_EQ(a.count(), 0u) << "answered on the worker";
    wait_for(a, 1);
    ASSERT_EQ(a.count(), 1u);
    EXPECT_FALSE(a.got[0].ok());
    EXPECT_EQ(a.threads[0], std::this_thread::get_id());
}

TEST_F(Replies, ATaskThatThrowsAnswersItsCallWithTheTextAndReachesTheFailureHook) {
    std::promise<std::string> hooked;
    host::set_task_failure_hook([&hooked](const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            hooked.set_value(ex.what());
        }
    });
    Answers a;
    Reply r = a.reply();
    host::tasks().spawn(r, [] { throw std::runtime_error("disk full"); });
    r = Reply();
    wait_for(a, 1);
    ASSERT_EQ(a.count(), 1u);
    ASSERT_FALSE(a.got[0].ok());
    EXPECT_EQ(a.got[0].error(), "disk full");
    auto hook = hooked.get_future();
    ASSERT_EQ(hook.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(hook.get(), "disk full");
    host::set_task_failure_hook(nullptr);
}

TEST_F(Replies, AQueuedJobThatThrowsAnswersAndTheNextJobsStillRunInOrder) {
    Answers a;
    std::vector<int> order;
    std::mutex mu;
    {
        host::SerialQueue queue(host::tasks());
        for (int i = 0; i < 4; ++i) {
            Reply r = a.reply();
            queue.push(r, [i, r, &order, &mu] {
                {
                    std::lock_guard lock(mu);
                    order.push_back(i);
                }
                if (i == 1) throw std::runtime_error("statement failed");
                r.ok(i);
            });
        }
        // The queue goes before its jobs have run; they run all the same.
    }
    wait_for(a, 4);
    ASSERT_EQ(a.count(), 4u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    int failed = 0;
    for (auto& r : a.got) {
        if (!r.ok()) {
            ++failed;
            EXPECT_EQ(r.error(), "statement failed");
        }
    }
    EXPECT_EQ(failed, 1);
}

}  // namespace
