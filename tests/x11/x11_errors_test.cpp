// X errors and a lost server never end the process: traps catch what they
// expect, everything else is reported and the caller goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/x11_display.h"
#include "platform/x11_init.h"
#include "tests/x11/support/own_xvfb.h"
#include "tests/x11/support/test_display.h"
#include "tests/x11/support/x_error_lines.h"

namespace {

using namespace std::chrono_literals;

using holvane_test::XErrorLines;

// The suite's connection is held only so the server does not reset between tests.
class X11Errors : public holvane_test::SuiteDisplay {
protected:
    static void SetUpTestSuite() {
        SuiteDisplay::SetUpTestSuite();
        XErrorLines::install();
    }
    void SetUp() override {
        SuiteDisplay::SetUp();
        XErrorLines::clear();
    }
    static std::vector<std::string> lines() { return XErrorLines::lines(); }
};

constexpr Window kNoSuchWindow = 0x3fffff1;

TEST_F(X11Errors, TrapsCatchTheirOwnDisplaysErrorsAndNestInnermostFirst) {
    auto a = platform::x11::open_display();
    auto b = platform::x11::open_display();
    ASSERT_TRUE(a.ok() && b.ok());
    Display* da = a.value().get();
    Display* db = b.value().get();
    {
        platform::x11::ErrorTrap outer_a(da);
        {
            platform::x11::ErrorTrap inner_b(db);
            XDestroyWindow(da, kNoSuchWindow);  // belongs to the outer trap of its display
            EXPECT_EQ(inner_b.sync_and_check(), 0);
            XUnmapWindow(db, kNoSuchWindow);
            EXPECT_EQ(inner_b.sync_and_check(), BadWindow);
            EXPECT_EQ(inner_b.error_text(), "BadWindow (invalid Window parameter) (3)");
        }
        EXPECT_EQ(outer_a.sync_and_check(), BadWindow);
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(X11Errors, AnUntrappedErrorIsReportedAndTheProcessGoesOn) {
    auto a = platform::x11::open_display();
    ASSERT_TRUE(a.ok());
    Display* d = a.value().get();
    // The toolkit replaces the handlers when it opens its display; ours come back.
    platform::install_x11_error_handlers();
    XDestroyWindow(d, kNoSuchWindow);
    XSync(d, False);
    auto seen = lines();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(
        seen[0].rfind("X error ignored: BadWindow (invalid Window parameter) (3), request 4.0, resource 0x3fffff1", 0),
        0u)
        << seen[0];
    // A trap on another thread does not swallow this thread's error.
    std::promise<void> trapped, done;
    std::thread other([&, d2 = platform::x11::open_display()]() mutable {
        platform::x11::ErrorTrap trap(d2.value().get());
        trapped.set_value();
        done.get_future().wait();
    });
    trapped.get_future().wait();
    XDestroyWindow(d, kNoSuchWindow);
    XSync(d, False);
    done.set_value();
    other.join();
    EXPECT_EQ(lines().size(), 2u);
}

TEST_F(X11Errors, ALostServerEndsTheListenerLoopWithAnError) {
    // A second server of our own that this test may kill.
    const std::string saved = std::getenv("DISPLAY");
    unsetenv("DISPLAY");
    holvane_test::XvfbProcess doomed;
    ASSERT_TRUE(doomed.start());
    auto wake = platform::WakeFd::create();
    ASSERT_TRUE(wake.ok());
    auto listener = platform::keyboard::KeyListener::open(wake.value());
    setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_TRUE(listener.ok()) << listener.error();

    auto loop = std::async(std::launch::async, [&] { return listener.value()->run([](const auto&) {}); });
    std::this_thread::sleep_for(100ms);
    doomed.stop();
    ASSERT_EQ(loop.wait_for(5s), std::future_status::ready);
    auto result = loop.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "the X connection was lost");
    // Nothing is left to undo on a dead connection.
    EXPECT_TRUE(listener.value()->close().ok());
    listener.value().reset();
    auto seen = lines();
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen.back().find("lost"), std::string::npos) << seen.back();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new holvane_test::OwnXvfb);
    return RUN_ALL_TESTS();
}
