// A panic on one of our threads passes every installed hook, newest first, and
// ends only that thread; threads get the stack and the name they were started with.
#include "src/panic.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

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
    std::thread big = hol_vane_lib::spawn_named("build-config", 8 * 1024 * 1024, [&] {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
        char buf[32] = {0};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        hol_vane_lib::panic("no configuration");
    });
    ASSERT_TRUE(big.joinable());
    big.join();
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_EQ(name, "build-config");

    std::thread plain = hol_vane_lib::spawn_named("input-trigger", 0, [] { throw std::runtime_error("bad channel"); });
    ASSERT_TRUE(plain.joinable());
    plain.join();

    const std::vector<std::string> expected = {
        "newer: thread 'build-config' panicked: no configuration",
        "older: thread 'build-config' panicked: no configuration",
        "newer: thread 'input-trigger' panicked: uncaught exception: bad channel",
        "older: thread 'input-trigger' panicked: uncaught exception: bad channel",
    };
    EXPECT_EQ(seen.lines, expected);
}

}  // namespace
