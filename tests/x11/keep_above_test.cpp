// The overlay kept above managed windows: a top-level window that no window
// manager manages, sent back to the top whenever a managed window is stacked
// above it, and given the focus by a press only while it accepts the focus.
// On the bare server, where any client may restack any window, as a window
// manager that raises windows to the very top would.
#include <gtest/gtest.h>

#include "platform/gdk_window.h"
#include "tests/x11/desktop_fixture.h"

#include <X11/extensions/XTest.h>

using namespace desktop_test;

namespace {

// The shown top-level windows, bottom to top.
std::vector<Window> stacking(Display* d) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) out.push_back(children[i]);
    }
    if (children) XFree(children);
    return out;
}

bool on_top(Display* d, Window w) {
    auto order = stacking(d);
    return !order.empty() && order.back() == w;
}

class KeepAbove : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(start_toolkit()) << "no X server: set DISPLAY"; }

    void SetUp() override {
        probe_ = XOpenDisplay(nullptr);
        ASSERT_NE(probe_, nullptr);
        overlay_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(overlay_), 240, 26);
        gtk_window_set_accept_focus(GTK_WINDOW(overlay_), FALSE);
        gtk_widget_realize(overlay_);
        ASSERT_TRUE(platform::keep_above_managed_windows(gtk_widget_get_window(overlay_)));
        gtk_widget_show_all(overlay_);
        xid_ = GDK_WINDOW_XID(gtk_widget_get_window(overlay_));
        ASSERT_TRUE(pump_until([&] { return on_top(probe_, xid_); }));
    }

    void TearDown() override {
        for (Window w : others_) XDestroyWindow(probe_, w);
        XCloseDisplay(probe_);
        gtk_widget_destroy(overlay_);
        pump();
    }

    // A window of another client, managed (a normal window) or not.
    Window other(bool override_redirect, int x = 0, int y = 0) {
        XSetWindowAttributes attrs{};
        attrs.override_redirect = override_redirect;
        Window w = XCreateWindow(probe_, DefaultRootWindow(probe_), x, y, 400, 300, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &attrs);
        others_.push_back(w);
        return w;
    }

    // Runs the toolkit's loop long enough for it to react, if it is going to.
    void settle() {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        pump_until([&] { return std::chrono::steady_clock::now() > until; });
    }

    Display* probe_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    Window xid_ = 0;
    std::vector<Window> others_;
};

TEST_F(KeepAbove, NoWindowManagerTakesItOver) {
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(probe_, xid_, &a));
    EXPECT_TRUE(a.override_redirect);
}

TEST_F(KeepAbove, AManagedWindowStackedAboveSendsItBackToTheTop) {
    // Mapped on top, as a game starting after the overlay.
    Window game = other(false);
    XMapRaised(probe_, game);
    XSync(probe_, False);
    EXPECT_TRUE(pump_until([&] { return on_top(probe_, xid_); })) << "a newly shown window stayed above";

    // Raised above it later, as a window manager raising the focused window.
    XRaiseWindow(probe_, game);
    XSync(probe_, False);
    EXPECT_TRUE(pump_until([&] { return on_top(probe_, xid_); })) << "a raised window stayed above";

    // Moved and restacked in a burst, as in a drag.
    for (int i = 0; i < 20; ++i) {
        XMoveWindow(probe_, game, i, i);
        XRaiseWindow(probe_, game);
    }
    XSync(probe_, False);
    EXPECT_TRUE(pump_until([&] { return on_top(probe_, xid_); }));
}

TEST_F(KeepAbove, OtherUnmanagedWindowsAreLeftAboveIt) {
    // A menu or another overlay: raising over it would start a fight.
    Window menu = other(true);
    XMapRaised(probe_, menu);
    XSync(probe_, False);
    settle();
    EXPECT_TRUE(on_top(probe_, menu));
    // Hidden overlays are not raised either.
    gtk_widget_hide(overlay_);
    Window game = other(false);
    XMapRaised(probe_, game);
    XSync(probe_, False);
    settle();
    EXPECT_TRUE(on_top(probe_, game));
}

// An unmanaged window is raised over only when it hides most of the monitor
// (a game's full-screen picture); a menu, or Wine's input-only window that
// confines the pointer, draws over nothing and is left where it is.
TEST_F(KeepAbove, AnUnmanagedWindowThatFillsTheMonitorSendsItBackToTheTop) {
    Screen* screen = DefaultScreenOfDisplay(probe_);
    const int w = WidthOfScreen(screen), h = HeightOfScreen(screen);
    struct Case {
        const char* what;
        int width, height;
        unsigned int klass;
        bool overlay_on_top;
    };
    const Case cases[] = {
        {"the whole screen", w, h, InputOutput, true},
        {"four fifths of the screen", w, h * 4 / 5, InputOutput, true},
        {"half the screen", w, h / 2, InputOutput, false},
        {"the whole screen, input only", w, h, InputOnly, false},
    };
    for (const Case& c : cases) {
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        Window cover = XCreateWindow(probe_, DefaultRootWindow(probe_), 0, 0, c.width, c.height, 0,
                                     c.klass == InputOnly ? 0 : CopyFromParent, c.klass, CopyFromParent,
                                     CWOverrideRedirect, &attrs);
        XMapRaised(probe_, cover);
        XSync(probe_, False);
        if (c.overlay_on_top) {
            EXPECT_TRUE(pump_until([&] { return on_top(probe_, xid_); })) << c.what << ": the window stayed above";
            XRaiseWindow(probe_, cover);
            XSync(probe_, False);
            EXPECT_TRUE(pump_until([&] { return on_top(probe_, xid_); }))
                << c.what << ": raised again, it stayed above";
        } else {
            settle();
            EXPECT_TRUE(on_top(probe_, cover)) << c.what << ": the overlay was raised over it "
                                               << stacking(probe_).back() << " " << cover << " " << xid_;
        }
        XDestroyWindow(probe_, cover);
        XSync(probe_, False);
        ASSERT_TRUE(on_top(probe_, xid_));
    }
}

TEST_F(KeepAbove, AnOverrideRedirectFrameHoldingAClientCountsAsManaged) {
    // As fluxbox frames its windows: the frame is override-redirect, the
    // client inside it carries WM_STATE.
    Window frame = other(true);
    put_client_into_frame(probe_, frame, 400, 300);
    EXPECT_TRUE(pump_until([&] { return on_top(probe_, xid_); })) << "a frame stayed above";
    XRaiseWindow(probe_, frame);
    XSync(probe_, False);
    EXPECT_TRUE(pump_until([&] { return on_top(probe_, xid_); })) << "a raised frame stayed above";
}

TEST_F(KeepAbove, APressGivesTheFocusOnlyWhileTheWindowAcceptsIt) {
    Window game = other(false, 0, 100);
    XMapRaised(probe_, game);
    XSync(probe_, False);
    ASSERT_TRUE(pump_until([&] { return on_top(probe_, xid_); }));
    XSetInputFocus(probe_, game, RevertToParent, CurrentTime);
    XSync(probe_, False);
    auto focus = [&] {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(probe_, &f, &revert);
        return f;
    };
    auto press_on_overlay = [&] {
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(overlay_), &x, &y);
        XWarpPointer(probe_, None, DefaultRootWindow(probe_), 0, 0, 0, 0, x + 5, y + 5);
        XTestFakeButtonEvent(probe_, 1, True, CurrentTime);
        XTestFakeButtonEvent(probe_, 1, False, CurrentTime);
        XSync(probe_, False);
    };

    press_on_overlay();
    settle();
    EXPECT_EQ(focus(), game) << "a press took the focus while the window does not accept it";

    gtk_window_set_accept_focus(GTK_WINDOW(overlay_), TRUE);
    press_on_overlay();
    EXPECT_TRUE(pump_until([&] { return focus() == xid_; }));
    EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(overlay_)) == TRUE; }))
        << "the toolkit did not take the window as active";
}

}  // namespace
