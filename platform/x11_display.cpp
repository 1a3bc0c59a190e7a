#include "platform/x11_display.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "platform/dirs.h"
#include "platform/x11_init.h"

// Last, for XESetWireToError (the one way to reach a connection's own errors):
// the library's inner header defines macros that the standard headers trip on.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace platform {

namespace {

std::once_flag g_threads_once;
// Never destroyed: the key hook's thread is not joined, and when the server
// goes away as the process ends it still reports its lost connection here.
struct Shared {
    std::mutex mu;  // guards the reporter and the sets of connections
    std::function<void(const std::string&)> reporter;
    std::set<Display*> lost;
    std::set<Display*> own;  // opened by open_display and not closed yet
};
Shared& shared() {
    static auto* s = new Shared;
    return *s;
}
std::mutex& g_mu = shared().mu;
std::function<void(const std::string&)>& g_reporter = shared().reporter;
std::set<Display*>& g_lost = shared().lost;
std::set<Display*>& g_own = shared().own;

// The toolkit's connection and the handler it had in place before ours: its
// errors are its own business, trapped or not, and go back to it. Both are
// set once, on the main thread, before the threads that read them start.
std::atomic<Display*> g_toolkit_display{nullptr};
std::atomic<XErrorHandler> g_toolkit_handler{nullptr};
// What was in place before our first install: the client library's own.
std::atomic<XErrorHandler> g_library_handler{nullptr};

thread_local x11::ErrorTrap* t_innermost_trap = nullptr;

void report(const std::string& line) {
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard lock(g_mu);
        reporter = g_reporter;
    }
    if (reporter)
        reporter(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

std::string raw_error_text(Display* d, int code) {
    char buf[160] = {0};
    XGetErrorText(d, code, buf, sizeof buf - 1);
    return buf;
}

bool is_own(Display* d) {
    std::lock_guard lock(g_mu);
    return g_own.count(d) != 0;
}

std::string ignored_line(Display* d, const XErrorEvent* e) {
    return fmt::format("X error ignored: {} ({}), request {}.{}, resource {:#x}", raw_error_text(d, e->error_code),
                       static_cast<int>(e->error_code), static_cast<int>(e->request_code),
                       static_cast<int>(e->minor_code), static_cast<unsigned long>(e->resourceid));
}

// Xlib hands every error of a connection to that connection's converter for
// its code before the process-wide handler, which the toolkit swaps around
// each of its traps on the main thread. On our own connections the converter
// ends every error here: the innermost trap of this thread (the one thread
// that uses the connection) records it, else it is reported. It runs inside
// Xlib with the connection locked, so it makes no request on it.
Bool on_own_connection_error(Display* d, XErrorEvent* e, xError*) {
    for (auto* trap = t_innermost_trap; trap; trap = trap->outer()) {
        if (trap->display() == d) {
            trap->record(e->error_code);
            return False;
        }
    }
    report(ignored_line(d, e));
    return False;
}

int on_x_error(Display* d, XErrorEvent* e) {
    // The innermost trap of this thread for that display records.
    for (auto* trap = t_innermost_trap; trap; trap = trap->outer()) {
        if (trap->display() == d) {
            trap->record(e->error_code);
            return 0;
        }
    }
    // The toolkit resolves its own asynchronous traps in its handler, long
    // after it has put ours back in place; only our connections are ours.
    if (d == g_toolkit_display.load() && !is_own(d)) {
        if (auto toolkit = g_toolkit_handler.load()) return toolkit(d, e);
    }
    report(ignored_line(d, e));
    return 0;
}

void mark_lost(Display* d) {
    std::lock_guard lock(g_mu);
    g_lost.insert(d);
}

int on_x_io_error(Display* d) {
    // Xlib calls the display's exit handler after this one; ours returns, the
    // toolkit's connection keeps Xlib's own, which ends the process (nothing
    // can go on without the window's connection).
    mark_lost(d);
    report(fmt::format("X connection to {} lost", d ? DisplayString(d) : "?"));
    return 0;
}

void on_x_io_exit(Display* d, void*) { mark_lost(d); }

}  // namespace

void init_x11_threads() {
    std::call_once(g_threads_once, [] {
        XInitThreads();
        install_x11_error_handlers();
    });
}

void install_x11_error_handlers() {
    // The handlers are process-wide, and the toolkit swaps them around each of
    // its traps on the main thread: they are set here only, never on the way
    // to opening a connection on some other thread.
    XErrorHandler replaced = XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);
    if (replaced == on_x_error) return;
    if (!g_library_handler.load()) {
        g_library_handler.store(replaced);
        return;
    }
    // Not the library's handler: the toolkit has opened its display since.
    GdkDisplay* toolkit = gdk_display_get_default();
    if (toolkit && GDK_IS_X11_DISPLAY(toolkit)) {
        g_toolkit_display.store(gdk_x11_display_get_xdisplay(toolkit));
        g_toolkit_handler.store(replaced);
    }
}

void set_x_error_reporter(std::function<void(const std::string& line)> reporter) {
    std::lock_guard lock(g_mu);
    g_reporter = std::move(reporter);
}

namespace x11 {

void DisplayCloser::operator()(Display* d) const {
    if (!d) return;
    bool lost = false;
    {
        std::lock_guard lock(g_mu);
        lost = g_lost.erase(d) != 0;
        g_own.erase(d);
    }
    // After an I/O error Xlib's internal locks may never be released, and
    // XCloseDisplay would wait for them for ever: give the socket back and
    // leave the rest of the dead connection's memory.
    if (lost) {
        ::close(ConnectionNumber(d));
        return;
    }
    XCloseDisplay(d);
}

base::Result<DisplayPtr> open_display() {
    init_x11_threads();
    errno = 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        const char* name = XDisplayName(nullptr);
        int err = errno;
        return base::error(fmt::format("XOpenDisplay failed: cannot open display \"{}\"{}", name ? name : "",
                                       err ? ": " + error_text(err) : std::string()));
    }
    XSetIOErrorExitHandler(d, on_x_io_exit, nullptr);
    // Every error code, the core's and those an extension may use later: an
    // extension that sets a converter of its own for its codes keeps it, and
    // those errors reach the process-wide handler, which routes them alike.
    for (int code = 1; code < 256; ++code) XESetWireToError(d, code, on_own_connection_error);
    {
        std::lock_guard lock(g_mu);
        g_own.insert(d);
    }
    return DisplayPtr(d);
}

bool connection_lost(Display* d) {
    std::lock_guard lock(g_mu);
    return g_lost.count(d) != 0;
}

std::string error_code_text(Display* d, int code) { return fmt::format("{} ({})", raw_error_text(d, code), code); }

ErrorTrap::ErrorTrap(Display* d) : display_(d), outer_(t_innermost_trap) {
    // Errors of requests made before the trap belong to whoever made them.
    XSync(d, False);
    t_innermost_trap = this;
}

ErrorTrap::~ErrorTrap() {
    XSync(display_, False);
    t_innermost_trap = outer_;
}

int ErrorTrap::sync_and_check() {
    XSync(display_, False);
    return code_;
}

std::string ErrorTrap::error_text() const { return code_ ? error_code_text(display_, code_) : std::string(); }

void ErrorTrap::record(int code) {
    if (code_ == 0) code_ = code;
}

bool holds_client(Display* d, Window w, Atom wm_state, int depth) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root_return, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], wm_state, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                               &data) == Success &&
            type != None)
            found = true;
        if (data) XFree(data);
        if (!found && depth > 1) found = holds_client(d, children[i], wm_state, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace x11

}  // namespace platform
