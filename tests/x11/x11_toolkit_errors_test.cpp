// The process's X error handler beside the toolkit's: errors that the toolkit
// traps on its own display stay the toolkit's, and our connections' errors
// are still ours, from any thread.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11_display.h"
#include "platform/x11_init.h"
#include "tests/x11/support/own_xvfb.h"
#include "tests/x11/support/x_error_lines.h"

namespace {

using holvane_test::XErrorLines;

std::vector<std::string> lines() { return XErrorLines::lines(); }

constexpr Window kNoSuchWindow = 0x3fffff1;

class ToolkitErrors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // As the program starts: threads first, then the toolkit, then ours.
        platform::init_x11_threads();
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        platform::install_x11_error_handlers();
        XErrorLines::install();
    }
    void SetUp() override { XErrorLines::clear(); }
    static GdkDisplay* toolkit() { return gdk_display_get_default(); }
    static Display* toolkit_x() { return gdk_x11_display_get_xdisplay(toolkit()); }
};

TEST_F(ToolkitErrors, AnErrorTheToolkitTrapsAndCollectsLaterStaysTheToolkits) {
    // The toolkit's trap is gone (and ours back in place) before the error arrives.
    gdk_x11_display_error_trap_push(toolkit());
    XDestroyWindow(toolkit_x(), kNoSuchWindow);
    gdk_x11_display_error_trap_pop_ignored(toolkit());
    XSync(toolkit_x(), False);
    EXPECT_TRUE(lines().empty()) << lines().front();
}

TEST_F(ToolkitErrors, OpeningAConnectionOnAnotherThreadLeavesTheToolkitsTrapWorking) {
    gdk_x11_display_error_trap_push(toolkit());
    // The hook and cursor threads open their connections while the main thread runs.
    std::thread other([] { auto d = platform::x11::open_display(); });
    other.join();
    XDestroyWindow(toolkit_x(), kNoSuchWindow);
    EXPECT_EQ(gdk_x11_display_error_trap_pop(toolkit()), BadWindow) << "the toolkit's trap saw its error";
    EXPECT_TRUE(lines().empty()) << lines().front();
}

TEST_F(ToolkitErrors, OurConnectionsAndOurTrapsOnTheToolkitsDisplayAreStillOurs) {
    auto own = platform::x11::open_display();
    ASSERT_TRUE(own.ok()) << own.error();
    Display* d = own.value().get();
    XDestroyWindow(d, kNoSuchWindow);
    XSync(d, False);
    auto seen = lines();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rfind("X error ignored: BadWindow (invalid Window parameter) (3)", 0), 0u) << seen[0];

    // And from another thread, with its own trap.
    std::thread other([d] {
        platform::x11::ErrorTrap trap(d);
        XUnmapWindow(d, kNoSuchWindow);
        EXPECT_EQ(trap.sync_and_check(), BadWindow);
    });
    other.join();

    // A trap of ours on the toolkit's display catches what it expects.
    {
        platform::x11::ErrorTrap trap(toolkit_x());
        XUnmapWindow(toolkit_x(), kNoSuchWindow);
        EXPECT_EQ(trap.sync_and_check(), BadWindow);
    }
    EXPECT_EQ(lines().size(), 1u);
}

// The toolkit swaps the process-wide handler around every trap of its own on
// the main thread; an error of our connection that arrives meanwhile is still
// caught by the trap of the thread that made it, every time.
TEST_F(ToolkitErrors, OurTrapsCatchEveryErrorWhileTheToolkitTrapsOnTheMainThread) {
    std::atomic<bool> done{false};
    int caught = 0;
    constexpr int kRounds = 3000;
    std::thread ours([&] {
        auto own = platform::x11::open_display();
        ASSERT_TRUE(own.ok()) << own.error();
        Display* d = own.value().get();
        for (int i = 0; i < kRounds; ++i) {
            platform::x11::ErrorTrap trap(d);
            XUnmapWindow(d, kNoSuchWindow);
            if (trap.sync_and_check() == BadWindow) ++caught;
        }
        done = true;
    });
    int toolkit_traps = 0;
    while (!done) {
        gdk_x11_display_error_trap_push(toolkit());
        XUnmapWindow(toolkit_x(), kNoSuchWindow);
        XSync(toolkit_x(), False);
        if (gdk_x11_display_error_trap_pop(toolkit()) == BadWindow) ++toolkit_traps;
    }
    ours.join();
    EXPECT_EQ(caught, kRounds);
    EXPECT_GT(toolkit_traps, 0);
    EXPECT_TRUE(lines().empty()) << lines().size() << " lines, the first: " << lines().front();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new holvane_test::OwnXvfb);
    return RUN_ALL_TESTS();
}
