#pragma once
#include <string_view>
// Shared by the X11 tests of the foreground commands and the placement: a
// captured log, a window manager of the test's own, a foreign window owned by
// another process, and the toolkit's main loop pumped while waiting.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/log.h"
#include "platform/x11_init.h"
#include "platform/x11_window.h"
#include "tests/support/log_capture.h"
#include "tests/x11/support/child_process.h"
#include "tests/x11/support/test_display.h"
#include "tests/x11/support/xvfb_process.h"

namespace desktop_test {

using Record = test_support::LogRecord;

inline void capture_log() { test_support::CapturedLog::instance(); }

// The records of one target since the last call, cleared.
inline std::vector<Record> take_records(const std::string& target) {
    return test_support::CapturedLog::instance().take(target);
}

// Bounded: a web view can keep sources ready without end.
inline void pump() {
    for (int i = 0; i < 200 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

// Pumps the main loop until `done` or the time is up; answers `done()`.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A child process running `argv` (a window manager); ended with SIGTERM when it goes.
using Child = holvane_test::ChildProcess;

// The foreign window: a tiny Xlib client in a process of its own (this test
// executable started again in helper mode), standing in for the game.
class ForeignWindow {
public:
    // With `reclaims_focus`, the helper takes the focus back a few
    // milliseconds after it lost it, as some games do.
    explicit ForeignWindow(bool reclaims_focus = false) {
        int to_child[2], from_child[2];
        // Close-on-exec: a process started later (a web view's helpers) must not
        // hold the helper's stdin open.
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            close(to_child[1]);
            close(from_child[0]);
            setenv("HV_TEST_FOREIGN_WINDOW", reclaims_focus ? "reclaim" : "1", 1);
            execl("/proc/self/exe", "foreign-window", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        stdin_fd_ = to_child[1];
        FILE* in = fdopen(from_child[0], "r");
        unsigned long id = 0;
        if (in && fscanf(in, "%lu", &id) == 1) id_ = id;
        if (in) fclose(in);
    }
    ~ForeignWindow() { close_now(); }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    unsigned long id() const { return id_; }
    pid_t pid() const { return pid_; }

    // Ends the helper; its window goes with its connection.
    void close_now() {
        if (stdin_fd_ >= 0) close(stdin_fd_);
        stdin_fd_ = -1;
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    // Body of the helper mode: map a window, print its id, live until stdin closes.
    static void run() {
        Display* d = XOpenDisplay(nullptr);
        if (!d) _exit(2);
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 400, 300, 320, 200, 0, 0, 0xffffff);
        XStoreName(d, w, "foreign");
        const bool reclaim = std::string_view(std::getenv("HV_TEST_FOREIGN_WINDOW")) == "reclaim";
        if (reclaim) XSelectInput(d, w, FocusChangeMask);
        XMapWindow(d, w);
        XSync(d, False);
        std::printf("%lu\n", w);
        std::fflush(stdout);
        pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
        while (true) {
            while (XPending(d)) {
                XEvent ev;
                XNextEvent(d, &ev);
                // Focus events of a grab are no loss of the focus.
                if (reclaim && ev.type == FocusOut && ev.xfocus.mode == NotifyNormal &&
                    ev.xfocus.detail != NotifyInferior) {
                    usleep(5000);
                    XSetInputFocus(d, w, RevertToParent, CurrentTime);
                    XFlush(d);
                }
            }
            if (poll(fds, 2, 200) > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
                char c;
                if (read(0, &c, 1) <= 0) break;
            }
        }
        XCloseDisplay(d);
        _exit(0);
    }

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    unsigned long id_ = 0;
};

inline const bool g_foreign_mode = [] {
    if (std::getenv("HV_TEST_FOREIGN_WINDOW")) ForeignWindow::run();
    return false;
}();

// A client window inside `frame`, as fluxbox frames its windows: the frame is
// override-redirect, the client carries WM_STATE. Maps both, the frame raised.
inline Window put_client_into_frame(Display* d, Window frame, int width, int height) {
    Window client = XCreateSimpleWindow(d, frame, 0, 0, width, height, 0, 0, 0);
    long state[2] = {1 /* NormalState */, 0};
    Atom wm_state = XInternAtom(d, "WM_STATE", False);
    XChangeProperty(d, client, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(state), 2);
    XMapWindow(d, client);
    XMapRaised(d, frame);
    XSync(d, False);
    return client;
}

// A shown toplevel of the test's own process, like the overlay.
struct OwnWindow {
    GtkWidget* widget = nullptr;

    OwnWindow() {
        widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(widget), "own");
        gtk_window_set_default_size(GTK_WINDOW(widget), 240, 60);
        gtk_widget_show_all(widget);
        pump_until([&] { return gtk_widget_get_mapped(widget); });
    }
    ~OwnWindow() {
        if (widget) gtk_widget_destroy(widget);
        pump();
    }
    unsigned long xid() const { return GDK_WINDOW_XID(gtk_widget_get_window(widget)); }
};

// Where the server has a window, in root coordinates.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

inline Rect root_geometry(Display* d, unsigned long w) {
    Rect r;
    Window root = 0, child = 0;
    int gx = 0, gy = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(d, w, &root, &gx, &gy, &width, &height, &border, &depth);
    XTranslateCoordinates(d, w, root, 0, 0, &r.x, &r.y, &child);
    r.width = static_cast<int>(width);
    r.height = static_cast<int>(height);
    return r;
}

// Without DISPLAY, on an X server of the test's own that lives until the
// test executable ends. A shared server may still be resetting after the
// previous test left; the first connection waits for it and is held, so the
// server cannot reset under this test.
inline bool start_toolkit() {
    static holvane_test::XvfbProcess server;
    if (!server.start()) return false;
    platform::init_x11_threads();
    static Display* held = holvane_test::open_test_display();
    if (!held) return false;
    return gtk_init_check(nullptr, nullptr);
}

}  // namespace desktop_test
