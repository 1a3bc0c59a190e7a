// A panic on one of our threads passes every installed hook, newest first, and
// ends only that thread; threads get the stack and the name they were started with.
#include "src/panic.h"

#include "host/log.h"
#include "src/logging/logging.h"

#include <pthread.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "host/main_thread.h"
#include "host/tasks.h"
#include "tests/unit/logging_test_support.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Hooks run on the thread that panics while the test reads from its own, so add takes the lock. A
// reader may skip the lock only once the threads that write have been joined.
struct Seen {
    std::mutex mu;
    std::vector<std::string> lines;
    void add(std::string s) {
        std::lock_guard lock(mu);
        lines.push_back(std::move(s));
    }
};

TEST(Panic, ThreadPanicsPassTheHookChainAndEndOnlyThatThread) {
    static Seen seen;
    // The older hook stands for the default report; the newer one must hand on to it.
    hol_vane_lib::install_panic_hook([](const std::string& d, const auto& previous) {
        seen.add("older: " + d);
        previous(d);
    });
    hol_vane_lib::install_panic_hook([](const std::string& d, const auto& previous) {
        seen.add("newer: " + d);
        previous(d);
    });

    std::size_t stack = 0;
    std::string name;
    int panic_line = 0;
    auto big = hol_vane_lib::spawn_named("build-config", std::size_t{8} * 1024 * 1024, [&] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
        char buf[32] = {0};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        panic_line = __LINE__ + 1;
        hol_vane_lib::panic("no configuration");
    });
    ASSERT_TRUE(big.ok()) << big.error();
    big.value().join();
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_EQ(name, "build-config");

    auto plain = hol_vane_lib::spawn_named("input-trigger", 0, [] { throw std::runtime_error("bad channel"); });
    ASSERT_TRUE(plain.ok()) << plain.error();
    plain.value().join();

    // Where it was raised, then the message.
    const std::string at =
        "thread 'build-config' panicked at tests/unit/panic_test.cpp:" + std::to_string(panic_line) + ":";
    ASSERT_EQ(seen.lines.size(), 4u);
    EXPECT_TRUE(seen.lines[0].starts_with("newer: " + at) && seen.lines[0].ends_with(": no configuration"))
        << seen.lines[0];
    EXPECT_EQ(seen.lines[1], "older:" + seen.lines[0].substr(std::string("newer:").size()));
    seen.lines.erase(seen.lines.begin(), seen.lines.begin() + 2);
    const std::vector<std::string> expected = {
        "newer: thread 'input-trigger' panicked: uncaught exception: bad channel",
        "older: thread 'input-trigger' panicked: uncaught exception: bad channel",
    };
    EXPECT_EQ(seen.lines, expected);
}

TEST(Panic, APanicInATaskPassesTheHookAndStillAnswersThePageCall) {
    static Seen seen;
    hol_vane_lib::install_panic_hook([](const std::string& d, const auto& previous) { seen.add(d); });
    host::set_task_failure_hook(&hol_vane_lib::report_if_panic);
    host::mark_main_thread();

    std::optional<base::Result<host::Json>> answer, ordinary;
    host::Reply reply([&answer](base::Result<host::Json> r) { answer = std::move(r); });
    host::Reply other([&ordinary](base::Result<host::Json> r) { ordinary = std::move(r); });
    host::tasks().spawn(reply, [] { hol_vane_lib::panic("backup panicked mid-copy"); });
    host::tasks().spawn(other, [] { throw std::runtime_error("an ordinary failure"); });
    reply = host::Reply();
    other = host::Reply();
    // Both answered: the ordinary failure has passed (or not) the hook and been
    // logged before the hook goes, and before the next test listens to the log.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(answer && ordinary) && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
    host::set_task_failure_hook(nullptr);
    ASSERT_TRUE(ordinary.has_value());
    EXPECT_EQ(ordinary->error(), "an ordinary failure");

    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error(), "backup panicked mid-copy");
    std::lock_guard lock(seen.mu);
    ASSERT_EQ(seen.lines.size(), 1u) << "a panic passes the hook; an ordinary exception does not";
    EXPECT_EQ(seen.lines[0].rfind("thread 'holvane-task' panicked at ", 0), 0u) << seen.lines[0];
    EXPECT_TRUE(seen.lines[0].ends_with(": backup panicked mid-copy")) << seen.lines[0];
}

}  // namespace

// Out of the anonymous namespace and not inlined, so the stack names it.
[[gnu::noinline]] void panic_test_raise_deep_down(const std::string& message) { hol_vane_lib::panic(message); }

namespace {

TEST(Panic, TheLoggedStackOfAThreadPanicIsTheOneWhereItWasRaised) {
    // Must come before set_max_level: the sink saves the current level when built and restores it
    // when destroyed.
    logging_test::CaptureSink sink;
    host::log::set_max_level(host::log::Level::Error);
    hol_vane_lib::install_panic_hook(&hol_vane_lib::logging::panic_hook);
    auto t = hol_vane_lib::spawn_named("cursor-watch", 0, [] { panic_test_raise_deep_down("lost"); });
    ASSERT_TRUE(t.ok()) << t.error();
    // The hook logs on the panicking thread, so the record is certain to be there only after the
    // join.
    t.value().join();
    const auto records = sink.records();
    ASSERT_EQ(records.size(), 1u);
    const std::string& record = records[0].message;
    EXPECT_TRUE(record.starts_with("[panic] thread 'cursor-watch' panicked at tests/unit/panic_test.cpp:")) << record;
    // A stack taken after unwinding to the thread's start would not have it.
    EXPECT_NE(record.find("panic_test_raise_deep_down"), std::string::npos) << record;
    EXPECT_TRUE(hol_vane_lib::raised_stack().empty()) << "only while the hooks run";
}

}  // namespace
