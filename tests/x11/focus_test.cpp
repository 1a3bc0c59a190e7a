// The foreground commands and the placement against a real X server, first
// under a window manager (openbox), then on the bare server.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "platform/gdk_window.h"
#include "src/focus.h"
#include "src/place.h"
#include "tests/x11/desktop_fixture.h"

#include <X11/extensions/XTest.h>

using namespace desktop_test;
using host::log::Level;
namespace focus = hol_vane_lib::focus;
namespace place = hol_vane_lib::place;

namespace {

constexpr const char* kFocus = "hol_vane_lib::focus";
constexpr const char* kPlace = "hol_vane_lib::place";

bool is_managed(Display* d, unsigned long w) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, w, XInternAtom(d, "WM_STATE", False), 0, 1, False, AnyPropertyType, &type, &format, &items,
                       &after, &data);
    if (data) XFree(data);
    return type != None;
}

bool is_viewable(Display* d, unsigned long w) {
    XWindowAttributes attrs{};
    return XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable;
}

std::string hex(unsigned long w) { return fmt::format("{:#x}", w); }

class Desktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(start_toolkit()) << "no X server: set DISPLAY";
        capture_log();
    }

    void SetUp() override {
        auto opened = platform::WindowSystem::open();
        ASSERT_TRUE(opened) << opened.error();
        windows_ = std::move(opened.value());
        probe_ = XOpenDisplay(nullptr);
        ASSERT_NE(probe_, nullptr);
        own_ = std::make_unique<OwnWindow>();
        foreign_ = std::make_unique<ForeignWindow>();
        ASSERT_NE(foreign_->id(), 0u);
        ASSERT_TRUE(pump_until([&] { return windows_->window_exists(foreign_->id()); }));
        // The toolkit counts a window as mapped before the server has shown it.
        ASSERT_TRUE(pump_until([&] { return is_viewable(probe_, own_->xid()); }));
        // A window manager may give a new window the focus once it has taken
        // it over (WM_STATE set); a request made before then could be undone.
        if (windows_->has_window_manager()) {
            ASSERT_TRUE(pump_until([&] { return is_managed(probe_, foreign_->id()); }));
            ASSERT_TRUE(pump_until([&] { return is_managed(probe_, own_->xid()); }));
        }
        take_records(kFocus);
    }

    void TearDown() override {
        foreign_.reset();
        own_.reset();
        if (probe_) XCloseDisplay(probe_);
        windows_.reset();
    }

    focus::Desktop desktop() { return focus::Desktop{*windows_, static_cast<std::uint32_t>(getpid())}; }
    focus::WindowHandleSource own_handle() {
        return [this]() -> base::Result<unsigned long> { return own_->xid(); };
    }
    // Brings a window to the front the way another program would.
    void bring_to_front(unsigned long w) {
        ASSERT_TRUE(pump_until([&] {
            if (windows_->foreground_window() == w && windows_->holds_input_focus(w)) return true;
            (void)windows_->request_foreground(w);
            return pump_until([&] { return windows_->foreground_window() == w; }, std::chrono::milliseconds(300));
        })) << "window "
            << hex(w) << " never reached the front";
    }

    // The commands that may wait answer on the main loop; these run it until they do.
    bool take() { return take(own_handle()); }
    bool take(const focus::WindowHandleSource& window) {
        std::optional<bool> got;
        focus::take_foreground(desktop(), window, [&](bool v) { got = v; });
        EXPECT_TRUE(pump_until([&] { return got.has_value(); })) << "take_foreground never answered";
        return got.value_or(false);
    }
    bool restore(focus::ForegroundState& state) {
        std::optional<bool> got;
        focus::restore_foreground(desktop(), state, [&](bool v) { got = v; });
        EXPECT_TRUE(pump_until([&] { return got.has_value(); })) << "restore_foreground never answered";
        return got.value_or(false);
    }

    std::unique_ptr<platform::WindowSystem> windows_;
    Display* probe_ = nullptr;
    std::unique_ptr<OwnWindow> own_;
    std::unique_ptr<ForeignWindow> foreign_;
};

// Expects exactly these (level, message) records of the focus target.
void expect_lines(const std::vector<std::pair<Level, std::string>>& expected) {
    auto got = take_records(kFocus);
    ASSERT_EQ(got.size(), expected.size()) << (got.empty() ? "no lines" : got.front().message);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].level, expected[i].first) << got[i].message;
        EXPECT_EQ(got[i].message, expected[i].second);
    }
}

// The command bodies, the same with and without a window manager.
void remember_rules(unsigned long foreign, unsigned long own, const std::function<void(unsigned long)>& front,
                    const focus::Desktop& d) {
    focus::ForegroundState state;
    front(foreign);
    focus::remember_foreground(d, state, false);
    EXPECT_EQ(state.hwnd.load(), foreign);
    expect_lines({{Level::Info, "[focus] remembered foreground window " + hex(foreign)}});

    focus::remember_foreground(d, state, false);
    expect_lines({{Level::Debug, "[focus] foreground window " + hex(foreign) + " is the remembered one already"}});
    focus::remember_foreground(d, state, true);
    expect_lines({});

    // The overlay in front: the game's window stays remembered.
    front(own);
    focus::remember_foreground(d, state, false);
    EXPECT_EQ(state.hwnd.load(), foreign);
    expect_lines(
        {{Level::Debug, "[focus] foreground window " + hex(own) + " not remembered, keeping " + hex(foreign)}});
    focus::remember_foreground(d, state, true);
    expect_lines({});
    EXPECT_EQ(state.hwnd.load(), foreign);
}

// Counts the key presses that reach a toolkit window.
struct KeysReaching {
    explicit KeysReaching(GtkWidget* w) : widget(w) {
        id = g_signal_connect(widget, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                                  ++static_cast<KeysReaching*>(p)->count;
                                  return FALSE;
                              }),
                              this);
    }
    ~KeysReaching() { g_signal_handler_disconnect(widget, id); }
    GtkWidget* widget;
    gulong id = 0;
    int count = 0;
};

// A key typed on the keyboard, as the player would.
void type_a_key(Display* d) {
    const KeyCode a = XKeysymToKeycode(d, XK_a);
    XTestFakeKeyEvent(d, a, True, CurrentTime);
    XTestFakeKeyEvent(d, a, False, CurrentTime);
    XSync(d, False);
}

// True once the grabbing connection `d` got a key press.
bool key_reached(Display* d) {
    return pump_until([&] {
        XEvent ev;
        return XCheckTypedEvent(d, KeyPress, &ev) == True;
    });
}

TEST(DesktopPrerequisites, HexHandlesHaveNoLeadingZeros) { EXPECT_EQ(hex(0x1a00007), "0x1a00007"); }

// ---- with a window manager ----

class WithWindowManager : public Desktop {
protected:
    static void SetUpTestSuite() {
        Desktop::SetUpTestSuite();
        wm_ = new Child({"openbox", "--sm-disable"});
        auto ws = platform::WindowSystem::open();
        ASSERT_TRUE(ws);
        ASSERT_TRUE(pump_until([&] { return ws.value()->has_window_manager(); }, std::chrono::seconds(10)))
            << "openbox did not start";
    }
    static void TearDownTestSuite() {
        delete wm_;
        wm_ = nullptr;
    }
    static inline Child* wm_ = nullptr;
};

TEST_F(WithWindowManager, RemembersOnlyForeignWindows) {
    ASSERT_TRUE(windows_->has_window_manager());
    EXPECT_EQ(windows_->window_process(foreign_->id()), static_cast<std::uint32_t>(foreign_->pid()));
    EXPECT_EQ(windows_->window_process(own_->xid()), static_cast<std::uint32_t>(getpid()));
    remember_rules(
        foreign_->id(), own_->xid(), [&](unsigned long w) { bring_to_front(w); }, desktop());
}

TEST_F(WithWindowManager, TakeForegroundAndAskWhetherInFront) {
    bring_to_front(foreign_->id());
    EXPECT_FALSE(focus::panel_is_foreground(desktop(), own_handle()));

    EXPECT_TRUE(take());
    expect_lines({{Level::Info, "[focus] the window manager made the panel the foreground window (asked: true)"}});
    EXPECT_EQ(windows_->foreground_window(), own_->xid());
    EXPECT_TRUE(focus::panel_is_foreground(desktop(), own_handle()));

    EXPECT_TRUE(take());
    expect_lines({{Level::Info, "[focus] the panel is the foreground window already (asked: false)"}});
    expect_lines({});
}

TEST_F(WithWindowManager, HandleFailures) {
    auto no_handle = []() -> base::Result<unsigned long> { return base::error("the window main does not exist"); };
    auto zero = []() -> base::Result<unsigned long> { return 0ul; };
    EXPECT_FALSE(take(no_handle));
    expect_lines(
        {{Level::Error, "[focus] cannot ask for the foreground, no window handle: the window main does not exist"}});
    EXPECT_FALSE(take(zero));
    expect_lines({{Level::Warn, "[focus] the window manager refused to make the panel the foreground window"}});
    EXPECT_FALSE(focus::panel_is_foreground(desktop(), no_handle));
    EXPECT_FALSE(focus::panel_is_foreground(desktop(), zero));
    expect_lines({});

    // An unmapped window cannot be given the foreground.
    GtkWidget* hidden = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(hidden);
    unsigned long hidden_id = GDK_WINDOW_XID(gtk_widget_get_window(hidden));
    EXPECT_FALSE(take([&]() -> base::Result<unsigned long> { return hidden_id; }));
    expect_lines({{Level::Warn, "[focus] the window manager refused to make the panel the foreground window"}});
    gtk_widget_destroy(hidden);
}

TEST_F(WithWindowManager, RestoreForeground) {
    focus::ForegroundState state;
    EXPECT_FALSE(restore(state));
    expect_lines({{Level::Debug, "[focus] nothing to restore, no window remembered"}});

    bring_to_front(foreign_->id());
    focus::remember_foreground(desktop(), state, true);
    take_records(kFocus);
    // Success keeps the handle: the second restore gives the same window again.
    for (int round = 0; round < 2; ++round) {
        bring_to_front(own_->xid());
        EXPECT_TRUE(restore(state)) << "round " << round;
        expect_lines({{Level::Info, "[focus] restored foreground window " + hex(foreign_->id())}});
        EXPECT_EQ(windows_->foreground_window(), foreign_->id());
        EXPECT_EQ(state.hwnd.load(), foreign_->id());
    }

    const unsigned long gone = foreign_->id();
    foreign_->close_now();
    ASSERT_TRUE(pump_until([&] { return !windows_->window_exists(gone); }));
    EXPECT_FALSE(restore(state));
    expect_lines({{Level::Warn, "[focus] remembered window " + hex(gone) + " no longer exists"}});
    EXPECT_EQ(state.hwnd.load(), 0u);
    EXPECT_FALSE(restore(state));
    expect_lines({{Level::Debug, "[focus] nothing to restore, no window remembered"}});
}

TEST_F(WithWindowManager, RestoreOfAWindowThatCannotTakeTheFocus) {
    // An unmapped window of another program still exists but cannot be
    // brought to the front: the window manager never grants the request, and
    // the answer comes when the wait is over, while the main loop runs on.
    focus::ForegroundState state;
    Window unmapped = XCreateSimpleWindow(probe_, DefaultRootWindow(probe_), 0, 0, 10, 10, 0, 0, 0);
    XSync(probe_, False);
    state.hwnd.store(unmapped);

    int ticks = 0;
    const guint ticker = g_timeout_add(
        5, +[](gpointer p) -> gboolean { return ++*static_cast<int*>(p), G_SOURCE_CONTINUE; }, &ticks);
    std::optional<bool> answer;
    std::chrono::steady_clock::time_point answered;
    const auto asked = std::chrono::steady_clock::now();
    focus::restore_foreground(desktop(), state, [&](bool v) {
        answer = v;
        answered = std::chrono::steady_clock::now();
    });
    const auto returned = std::chrono::steady_clock::now();
    EXPECT_FALSE(answer.has_value()) << "answered before the window manager had time to act";
    EXPECT_LT(returned - asked, std::chrono::milliseconds(50)) << "the call waited for the answer";
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
    g_source_remove(ticker);
    EXPECT_FALSE(*answer);
    EXPECT_GE(answered - asked, focus::kForegroundWait);
    EXPECT_GE(ticks, 10) << "the main loop stood still during the wait";
    expect_lines({{Level::Warn, "[focus] _NET_ACTIVE_WINDOW refused for window " + hex(unmapped)}});
    EXPECT_EQ(state.hwnd.load(), unmapped) << "a refusal keeps the handle";
    XDestroyWindow(probe_, unmapped);
    XSync(probe_, False);
}

// A program holding the keyboard grabbed gets every key, whatever window has
// the focus: the panel must not say it has the keyboard then.
TEST_F(WithWindowManager, TakeWhileAnotherProgramHoldsTheKeyboard) {
    KeysReaching panel_keys(own_->widget);
    bring_to_front(foreign_->id());
    ASSERT_EQ(XGrabKeyboard(probe_, foreign_->id(), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(probe_, False);
    const std::string grabbed =
        "[focus] another program holds the keyboard grabbed, the keys would not reach the panel";
    EXPECT_FALSE(take());
    expect_lines({{Level::Warn, grabbed}});
    EXPECT_EQ(windows_->foreground_window(), foreign_->id()) << "the focus is not moved for nothing";
    type_a_key(probe_);
    EXPECT_TRUE(key_reached(probe_));
    pump();
    EXPECT_EQ(panel_keys.count, 0);

    // Released: the panel takes the keyboard and the keys arrive.
    XUngrabKeyboard(probe_, CurrentTime);
    XSync(probe_, False);
    EXPECT_TRUE(take());
    expect_lines({{Level::Info, "[focus] the window manager made the panel the foreground window (asked: true)"}});
    type_a_key(probe_);
    EXPECT_TRUE(pump_until([&] { return panel_keys.count > 0; }));

    // Grabbed while the panel is in front: in front, yet without the keys.
    ASSERT_EQ(XGrabKeyboard(probe_, own_->xid(), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(probe_, False);
    EXPECT_FALSE(take());
    expect_lines({{Level::Warn, grabbed}});
    XUngrabKeyboard(probe_, CurrentTime);
    XSync(probe_, False);
    EXPECT_TRUE(take());
    expect_lines({{Level::Info, "[focus] the panel is the foreground window already (asked: false)"}});
}

// Some window managers (fluxbox) frame their windows in override-redirect
// frames: a focused client inside such a frame is the manager's active window,
// and the frame is not taken for the window in front.
TEST_F(WithWindowManager, AManagersOverrideRedirectFrameIsNotTheForegroundWindow) {
    bring_to_front(foreign_->id());
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    Window frame = XCreateWindow(probe_, DefaultRootWindow(probe_), 0, 0, 300, 200, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &attrs);
    Window client = put_client_into_frame(probe_, frame, 300, 200);
    ASSERT_TRUE(pump_until([&] { return is_viewable(probe_, client); }));
    XSetInputFocus(probe_, client, RevertToParent, CurrentTime);
    XSync(probe_, False);
    // The manager's active window, whatever it makes of a focus it did not give.
    EXPECT_NE(windows_->foreground_window(), frame);
    XDestroyWindow(probe_, frame);
    XSync(probe_, False);
}

// A window that no window manager manages (override-redirect) is not the
// manager's to activate: it takes the focus itself, and the manager's active
// window no longer tells who has the keys.
TEST_F(WithWindowManager, HandOverWithAWindowNoManagerManages) {
    GtkWidget* overlay = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(overlay), 200, 40);
    gtk_widget_realize(overlay);
    gdk_window_set_override_redirect(gtk_widget_get_window(overlay), TRUE);
    gtk_widget_show_all(overlay);
    const unsigned long xid = GDK_WINDOW_XID(gtk_widget_get_window(overlay));
    ASSERT_TRUE(pump_until([&] { return is_viewable(probe_, xid); }));
    focus::WindowHandleSource source = [xid]() -> base::Result<unsigned long> { return xid; };
    auto panel_keys = std::make_unique<KeysReaching>(overlay);

    focus::ForegroundState state;
    bring_to_front(foreign_->id());
    focus::remember_foreground(desktop(), state, true);
    take_records(kFocus);
    EXPECT_TRUE(take(source));
    expect_lines({{Level::Info, "[focus] the window manager made the panel the foreground window (asked: true)"}});
    EXPECT_EQ(windows_->foreground_window(), xid);
    EXPECT_TRUE(focus::panel_is_foreground(desktop(), source));
    type_a_key(probe_);
    EXPECT_TRUE(pump_until([&] { return panel_keys->count > 0; }));
    focus::remember_foreground(desktop(), state, false);
    expect_lines(
        {{Level::Debug, "[focus] foreground window " + hex(xid) + " not remembered, keeping " + hex(foreign_->id())}});

    EXPECT_TRUE(restore(state));
    expect_lines({{Level::Info, "[focus] restored foreground window " + hex(foreign_->id())}});
    EXPECT_EQ(windows_->foreground_window(), foreign_->id());
    EXPECT_FALSE(focus::panel_is_foreground(desktop(), source));
    panel_keys.reset();
    gtk_widget_destroy(overlay);
    pump();
}

// Placement is read back from the server: position in root coordinates and size.
// A window manager keeps windows on its screens, so the case left of and
// above the origin runs only on the bare server.
void expect_placement(GtkWidget* window, Display* probe, unsigned long xid, bool off_screen_too) {
    struct Case {
        Rect want;
    };
    const Case cases[] = {
        {{10, 20, 300, 80}},
        {{0, 0, 240, 26}},   // back to the overlay's own size
        {{500, 400, 1, 1}},  // the smallest window
        {{-40, -30, 200, 100}},
    };
    for (const auto& c : cases) {
        if (!off_screen_too && (c.want.x < 0 || c.want.y < 0)) continue;
        auto placed = place::place_window(window, c.want.x, c.want.y, c.want.width, c.want.height);
        ASSERT_TRUE(placed) << placed.error();
        EXPECT_TRUE(pump_until([&] { return root_geometry(probe, xid) == c.want; }, std::chrono::seconds(3)))
            << "wanted " << c.want.x << "," << c.want.y << " " << c.want.width << "x" << c.want.height << ", got "
            << root_geometry(probe, xid).x << "," << root_geometry(probe, xid).y << " "
            << root_geometry(probe, xid).width << "x" << root_geometry(probe, xid).height;
    }
    // A drag: placements in quick succession, each before the toolkit has
    // heard back about the one before; the last one wins.
    for (int step = 0; step < 6; ++step) {
        auto placed =
            place::place_window(window, 100 + 7 * step, 50 + 3 * step, 200 + 40 * (step % 2), 30 + 20 * (step % 3));
        ASSERT_TRUE(placed) << placed.error();
    }
    const Rect last{135, 65, 240, 70};
    EXPECT_TRUE(pump_until([&] { return root_geometry(probe, xid) == last; }, std::chrono::seconds(3)))
        << "got " << root_geometry(probe, xid).x << "," << root_geometry(probe, xid).y << " "
        << root_geometry(probe, xid).width << "x" << root_geometry(probe, xid).height;
    EXPECT_TRUE(take_records(kPlace).empty()) << "placing logs nothing on success";
}

// The accepted range stays the call's; what is drawn is at most the monitor,
// and a position X cannot hold is refused, naming it, not wrapped around.
void expect_size_bounds(GtkWidget* window, Display* probe, unsigned long xid) {
    GdkRectangle monitor{};
    gdk_monitor_get_geometry(gdk_display_get_monitor_at_point(gdk_display_get_default(), 5, 5), &monitor);
    struct Case {
        int x, y, width, height;
        const char* refusal;                    // null: accepted
        int drawn_width = 0, drawn_height = 0;  // 0: as asked
    };
    const Case cases[] = {
        {5, 5, 0, 10, "cannot place a window of 0x10"},
        {5, 5, 32001, 10, "cannot place a window of 32001x10"},
        {5, 5, -5, 10, "cannot place a window of -5x10"},
        {5, 5, 10, 0, "cannot place a window of 10x0"},
        {5, 5, 10, 32001, "cannot place a window of 10x32001"},
        {40000, 5, 10, 10, "cannot place a window at x 40000: X holds positions from -32768 to 32767"},
        {5, -32769, 10, 10, "cannot place a window at y -32769: X holds positions from -32768 to 32767"},
        {32768, 5, 10, 10, "cannot place a window at x 32768: X holds positions from -32768 to 32767"},
        {5, 5, 32000, 32000, nullptr, monitor.width, monitor.height},
        {5, 5, 32000, 30, nullptr, monitor.width, 30},
        {5, 5, 300, 80, nullptr},
        {-32768, 32767, 10, 10, nullptr, -1, -1},  // accepted; where it lands is the server's and the manager's
    };
    for (const auto& c : cases) {
        Rect before = root_geometry(probe, xid);
        auto placed = place::place_window(window, c.x, c.y, c.width, c.height);
        if (c.refusal) {
            ASSERT_FALSE(placed) << c.x << "," << c.y << " " << c.width << "x" << c.height;
            EXPECT_EQ(placed.error(), c.refusal);
            pump();
            EXPECT_EQ(root_geometry(probe, xid), before) << "a refused call leaves the window alone";
            continue;
        }
        ASSERT_TRUE(placed) << placed.error();
        if (c.drawn_width < 0) continue;
        const int w = c.drawn_width ? c.drawn_width : c.width, h = c.drawn_height ? c.drawn_height : c.height;
        EXPECT_TRUE(pump_until(
            [&] {
                const Rect now = root_geometry(probe, xid);
                return now.width == w && now.height == h;
            },
            std::chrono::seconds(3)))
            << c.width << "x" << c.height << " drawn as " << root_geometry(probe, xid).width << "x"
            << root_geometry(probe, xid).height << ", wanted " << w << "x" << h;
    }
    auto none = place::place_window(static_cast<GtkWidget*>(nullptr), 0, 0, 10, 10);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "no window handle: the window main does not exist");
    EXPECT_TRUE(take_records(kPlace).empty());
}

TEST_F(WithWindowManager, PlaceWindowGeometryReadsBack) {
    // Fixed-size like the overlay: the size request is what the toolkit keeps.
    gtk_window_set_resizable(GTK_WINDOW(own_->widget), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(own_->widget), FALSE);
    pump();
    expect_placement(own_->widget, probe_, own_->xid(), false);
}

// Set up like the shell's window main: fixed size, no decorations, a web
// view filling it.
void make_like_the_overlay(GtkWidget* window) {
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(window, 240, 26);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<body style='margin:0'>overlay</body>", nullptr);
    gtk_widget_show_all(window);
    pump();
}

TEST_F(WithWindowManager, PlaceWindowWithAWebView) {
    make_like_the_overlay(own_->widget);
    expect_placement(own_->widget, probe_, own_->xid(), false);
}

TEST_F(WithWindowManager, PlaceWindowSizeBounds) {
    // Fixed-size like the overlay. (A resizable window keeps a size of its
    // toolkit's own beside the one asked: when the manager's answer to an
    // earlier placement comes in after a later one went out, the toolkit asks
    // again for its remembered size, held only to the new minimum.)
    gtk_window_set_resizable(GTK_WINDOW(own_->widget), FALSE);
    gtk_widget_set_size_request(own_->widget, 240, 60);
    ASSERT_TRUE(pump_until([&] {
        const Rect now = root_geometry(probe_, own_->xid());
        return now.width == 240 && now.height == 60;
    }));
    expect_size_bounds(own_->widget, probe_, own_->xid());
}

// ---- on the bare server ----

class WithoutWindowManager : public Desktop {
protected:
    void SetUp() override {
        Desktop::SetUp();
        ASSERT_FALSE(windows_->has_window_manager()) << "a window manager is still running";
    }
};

TEST_F(WithoutWindowManager, RememberTakeRestore) {
    remember_rules(
        foreign_->id(), own_->xid(), [&](unsigned long w) { bring_to_front(w); }, desktop());

    focus::ForegroundState state;
    bring_to_front(foreign_->id());
    focus::remember_foreground(desktop(), state, true);
    EXPECT_TRUE(take());
    EXPECT_TRUE(focus::panel_is_foreground(desktop(), own_handle()));
    EXPECT_TRUE(restore(state));
    EXPECT_EQ(windows_->foreground_window(), foreign_->id());
    EXPECT_FALSE(focus::panel_is_foreground(desktop(), own_handle()));
    take_records(kFocus);

    const unsigned long gone = foreign_->id();
    foreign_->close_now();
    ASSERT_TRUE(pump_until([&] { return !windows_->window_exists(gone); }));
    EXPECT_FALSE(restore(state));
    expect_lines({{Level::Warn, "[focus] remembered window " + hex(gone) + " no longer exists"}});
    // The focus went back to the root with the window: nothing is in front.
    focus::remember_foreground(desktop(), state, false);
    EXPECT_EQ(state.hwnd.load(), 0u);
}

TEST_F(WithoutWindowManager, RestoreRefusalNamesTheCallMade) {
    // No window manager to ask: the focus is set directly, and the server
    // refuses it for a window that is not shown.
    focus::ForegroundState state;
    Window unmapped = XCreateSimpleWindow(probe_, DefaultRootWindow(probe_), 0, 0, 10, 10, 0, 0, 0);
    XSync(probe_, False);
    state.hwnd.store(unmapped);
    EXPECT_FALSE(restore(state));
    expect_lines({{Level::Warn, "[focus] XSetInputFocus refused for window " + hex(unmapped)}});
    EXPECT_EQ(state.hwnd.load(), unmapped);
    XDestroyWindow(probe_, unmapped);
    XSync(probe_, False);
}

TEST_F(WithoutWindowManager, TakeWhileAnotherProgramHoldsTheKeyboard) {
    bring_to_front(foreign_->id());
    ASSERT_EQ(XGrabKeyboard(probe_, foreign_->id(), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XSync(probe_, False);
    EXPECT_FALSE(take());
    expect_lines(
        {{Level::Warn, "[focus] another program holds the keyboard grabbed, the keys would not reach the panel"}});
    EXPECT_EQ(windows_->foreground_window(), foreign_->id());
    XUngrabKeyboard(probe_, CurrentTime);
    XSync(probe_, False);
    EXPECT_TRUE(take());
    EXPECT_EQ(windows_->foreground_window(), own_->xid());
}

// A game that takes the focus back the moment it loses it: the panel had the
// focus for a moment only, and must not answer that it has the keyboard.
TEST_F(WithoutWindowManager, TakeFromAGameThatTakesTheFocusBackAtOnce) {
    foreign_ = std::make_unique<ForeignWindow>(true);
    ASSERT_TRUE(pump_until([&] { return is_viewable(probe_, foreign_->id()); }));
    bring_to_front(foreign_->id());
    take_records(kFocus);
    EXPECT_FALSE(take());
    expect_lines(
        {{Level::Warn, "[focus] the panel had the foreground only for a moment: another window took the focus back"}});
    EXPECT_EQ(windows_->foreground_window(), foreign_->id());
}

// The list of a drop-down is a pop-up of this program that grabs the
// keyboard: the keys stay in this program, so the take goes on, and the
// window is not raised over the list the player is choosing from.
TEST_F(WithoutWindowManager, TakeWhileThisProgramsOwnPopUpHoldsTheKeyboard) {
    bring_to_front(foreign_->id());
    GtkWidget* popup = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_default_size(GTK_WINDOW(popup), 120, 80);
    gtk_widget_show_all(popup);
    const unsigned long list = GDK_WINDOW_XID(gtk_widget_get_window(popup));
    ASSERT_TRUE(pump_until([&] { return is_viewable(probe_, list); }));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    ASSERT_EQ(gdk_seat_grab(seat, gtk_widget_get_window(popup), GDK_SEAT_CAPABILITY_KEYBOARD, FALSE, nullptr, nullptr,
                            nullptr, nullptr),
              GDK_GRAB_SUCCESS);
    EXPECT_TRUE(platform::toolkit_keyboard_grabbed());
    take_records(kFocus);
    EXPECT_TRUE(take());
    expect_lines({{Level::Info, "[focus] the window manager made the panel the foreground window (asked: true)"}});
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(probe_, DefaultRootWindow(probe_), &root, &parent, &children, &count));
    std::vector<Window> order(children, children + count);
    XFree(children);
    const auto at = [&](Window w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_GT(at(list), at(own_->xid())) << "the window was raised over the list";
    gdk_seat_ungrab(seat);
    gtk_widget_destroy(popup);
    EXPECT_TRUE(pump_until([] { return !platform::toolkit_keyboard_grabbed(); }));
}

TEST_F(WithoutWindowManager, PlaceWindowWithAWebView) {
    make_like_the_overlay(own_->widget);
    expect_placement(own_->widget, probe_, own_->xid(), true);
}

TEST_F(WithoutWindowManager, PlaceWindowWhoseXWindowIsGone) {
    // Another client destroys the toolkit's window before the toolkit has
    // heard of it: the requests fail on the server.
    gtk_window_set_resizable(GTK_WINDOW(own_->widget), FALSE);
    pump();
    take_records(kPlace);
    XDestroyWindow(probe_, own_->xid());
    XSync(probe_, False);
    auto placed = place::place_window(own_->widget, 10, 10, 300, 90);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().rfind("XMoveResizeWindow failed: BadWindow", 0), 0u) << placed.error();
    EXPECT_EQ(placed.error().substr(placed.error().size() - 4), " (3)") << placed.error();
    auto lines = take_records(kPlace);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Level::Error);
    EXPECT_EQ(lines[0].message, "[place] " + placed.error());
    pump();
}

TEST_F(WithoutWindowManager, PlaceWindow) {
    gtk_window_set_resizable(GTK_WINDOW(own_->widget), FALSE);
    pump();
    expect_placement(own_->widget, probe_, own_->xid(), true);
    expect_size_bounds(own_->widget, probe_, own_->xid());
}

}  // namespace

namespace {

// What the cursor watcher reads: the cursor's image and the client window
// under it, through the window manager's frame.
TEST_F(WithWindowManager, CursorOverWindows) {
    for (unsigned long target : {own_->xid(), foreign_->id()}) {
        Rect r = root_geometry(probe_, target);
        XWarpPointer(probe_, None, DefaultRootWindow(probe_), 0, 0, 0, 0, r.x + r.width / 2, r.y + r.height / 2);
        XSync(probe_, False);
        auto look = windows_->cursor();
        ASSERT_TRUE(look) << look.error();
        EXPECT_TRUE(look.value().has_image);
        EXPECT_TRUE(look.value().visible);
        EXPECT_EQ(look.value().toplevel_under, target);
    }
    XWarpPointer(probe_, None, DefaultRootWindow(probe_), 0, 0, 0, 0, 1270, 1010);
    XSync(probe_, False);
    auto look = windows_->cursor();
    ASSERT_TRUE(look);
    EXPECT_EQ(windows_->window_process(look.value().toplevel_under), 0u) << "the bare root belongs to nobody";
}

}  // namespace
