#include "platform/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xfixes.h>

#include <optional>

#include "platform/x11_display.h"

namespace platform {

namespace {

// Frees what Xlib hands out with XFree.
struct XFreer {
    void operator()(void* p) const {
        if (p) XFree(p);
    }
};
template <class T>
using XPtr = std::unique_ptr<T, XFreer>;

}  // namespace

struct WindowSystem::Impl {
    x11::DisplayPtr display;
    Window root = 0;
    Atom net_active_window = 0;
    Atom net_supporting_wm_check = 0;
    Atom net_wm_pid = 0;
    Atom wm_state = 0;
    Atom stamp_atom = 0;
    Window stamp_window = 0;  // ours, unmapped: its property events carry the server's time
    bool has_xfixes = false;
    bool has_xres = false;

    Display* dpy() const { return display.get(); }

    ~Impl() {
        if (stamp_window && display && !x11::connection_lost(dpy())) XDestroyWindow(dpy(), stamp_window);
    }

    // The server's current time: window managers weigh a foreground request
    // by its time, and one without a time can lose against a window that
    // was just mapped.
    Time server_time() {
        if (!stamp_window) return CurrentTime;
        XChangeProperty(dpy(), stamp_window, stamp_atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent ev{};
        XWindowEvent(dpy(), stamp_window, PropertyChangeMask, &ev);
        return ev.xproperty.time;
    }

    // One 32-bit item of a property of `w` with the given type; none when it is
    // missing, of another type, or `w` is gone.
    std::optional<unsigned long> card32_property(Window w, Atom property, Atom type) {
        x11::ErrorTrap trap(dpy());
        Atom actual_type = 0;
        int actual_format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* raw = nullptr;
        int rc = XGetWindowProperty(dpy(), w, property, 0, 1, False, type, &actual_type, &actual_format, &items, &after,
                                    &raw);
        XPtr<unsigned char> data(raw);
        if (trap.sync_and_check() != 0 || rc != Success) return std::nullopt;
        if (actual_type != type || actual_format != 32 || items < 1 || !data) return std::nullopt;
        // Xlib hands 32-bit items out as longs.
        return reinterpret_cast<unsigned long*>(data.get())[0];
    }

    bool has_property(Window w, Atom property) {
        x11::ErrorTrap trap(dpy());
        Atom actual_type = 0;
        int actual_format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* raw = nullptr;
        int rc = XGetWindowProperty(dpy(), w, property, 0, 0, False, AnyPropertyType, &actual_type, &actual_format,
                                    &items, &after, &raw);
        XPtr<unsigned char> data(raw);
        return trap.sync_and_check() == 0 && rc == Success && actual_type != None;
    }

    bool wm_running() {
        auto check = card32_property(root, net_supporting_wm_check, XA_WINDOW);
        if (!check || *check == 0) return false;
        // A stale property survives a window manager that died; its check window
        // then no longer points at itself.
        auto self = card32_property(*check, net_supporting_wm_check, XA_WINDOW);
        return self && *self == *check;
    }

    // The child of root that contains `w`, 0 when `w` is gone.
    Window toplevel_of(Window w) {
        x11::ErrorTrap trap(dpy());
        while (w != 0 && w != root) {
            Window root_return = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(dpy(), w, &root_return, &parent, &children, &count)) return 0;
            XPtr<Window> owned(children);
            if (parent == root_return) return w;
            w = parent;
        }
        return 0;
    }

    // The window holding the input focus; 0 for none or the pointer root.
    Window input_focus() {
        x11::ErrorTrap trap(dpy());
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy(), &focus, &revert);
        if (trap.sync_and_check() != 0 || focus == None || focus == PointerRoot) return 0;
        return focus;
    }

    Window focus_toplevel() {
        const Window focus = input_focus();
        return focus ? toplevel_of(focus) : 0;
    }

    bool manager_frame(Window w) {
        x11::ErrorTrap trap(dpy());
        const bool frame = x11::holds_client(dpy(), w, wm_state);
        return trap.sync_and_check() == 0 && frame;
    }

    // True for a window that no window manager takes over.
    bool override_redirect(Window w) {
        auto attrs = attributes(w);
        return attrs && attrs->override_redirect;
    }

    // None for no window, or one that has gone.
    std::optional<XWindowAttributes> attributes(Window w) {
        if (w == 0) return std::nullopt;
        x11::ErrorTrap trap(dpy());
        XWindowAttributes attrs{};
        Status ok = XGetWindowAttributes(dpy(), w, &attrs);
        if (trap.sync_and_check() != 0 || ok == 0) return std::nullopt;
        return attrs;
    }

    // Under a reparenting window manager the root's child is a frame of the
    // manager's own; the application's window is the one carrying WM_STATE.
    Window client_under_pointer(Window toplevel) {
        Window w = toplevel;
        for (int depth = 0; w != 0 && depth < 16; ++depth) {
            if (has_property(w, wm_state)) return w;
            x11::ErrorTrap trap(dpy());
            Window root_return = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            if (!XQueryPointer(dpy(), w, &root_return, &child, &rx, &ry, &wx, &wy, &mask)) break;
            if (trap.sync_and_check() != 0) break;
            w = child;
        }
        return toplevel;
    }
};

base::Result<std::unique_ptr<WindowSystem>> WindowSystem::open() {
    auto display = x11::open_display();
    if (!display) return base::error(display.error());
    auto impl = std::make_unique<Impl>();
    impl->display = std::move(display.value());
    Display* d = impl->dpy();
    impl->root = DefaultRootWindow(d);
    impl->net_active_window = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    impl->net_supporting_wm_check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    impl->net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    impl->wm_state = XInternAtom(d, "WM_STATE", False);
    impl->stamp_atom = XInternAtom(d, "_HOLVANE_TIMESTAMP", False);
    XSetWindowAttributes attrs{};
    attrs.event_mask = PropertyChangeMask;
    impl->stamp_window =
        XCreateWindow(d, impl->root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attrs);
    int event_base = 0, error_base = 0;
    impl->has_xfixes = XFixesQueryExtension(d, &event_base, &error_base);
    if (impl->has_xfixes) {
        // The server answers cursor images only to clients that announced
        // their version first.
        int major = 0, minor = 0;
        impl->has_xfixes = XFixesQueryVersion(d, &major, &minor) && major >= 2;
    }
    impl->has_xres = XResQueryExtension(d, &event_base, &error_base);
    return std::make_unique<WindowSystem>(base::PassKey<WindowSystem>{}, std::move(impl));
}

WindowSystem::WindowSystem(base::PassKey<WindowSystem>, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WindowSystem::~WindowSystem() = default;

bool WindowSystem::connected() const { return !x11::connection_lost(impl_->dpy()); }

bool WindowSystem::has_window_manager() {
    if (x11::connection_lost(impl_->dpy())) return false;
    return impl_->wm_running();
}

WindowId WindowSystem::foreground_window() {
    Impl& m = *impl_;
    if (x11::connection_lost(m.dpy())) return 0;
    const Window focused = m.focus_toplevel();
    // A manager's frame of its own (fluxbox) is not the window in front: the
    // client inside it is, which the manager names as its active window.
    if (focused != 0 && m.override_redirect(focused) && !m.manager_frame(focused)) return focused;
    if (m.wm_running()) {
        auto active = m.card32_property(m.root, m.net_active_window, XA_WINDOW);
        return active ? *active : 0;
    }
    return focused;
}

std::uint32_t WindowSystem::window_process(WindowId window) {
    Impl& m = *impl_;
    if (window == 0 || x11::connection_lost(m.dpy())) return 0;
    if (auto pid = m.card32_property(window, m.net_wm_pid, XA_CARDINAL); pid && *pid != 0)
        return static_cast<std::uint32_t>(*pid);
    if (!m.has_xres) return 0;
    // Without the hint, ask the server which client created the window.
    x11::ErrorTrap trap(m.dpy());
    XResClientIdSpec spec{};
    spec.client = window;
    spec.mask = XRES_CLIENT_ID_PID_MASK;
    long count = 0;
    XResClientIdValue* values = nullptr;
    Status rc = XResQueryClientIds(m.dpy(), 1, &spec, &count, &values);
    std::uint32_t pid = 0;
    if (rc == Success && trap.sync_and_check() == 0) {
        for (long i = 0; i < count; ++i) {
            pid_t p = XResGetClientPid(&values[i]);
            if (p > 0) {
                pid = static_cast<std::uint32_t>(p);
                break;
            }
        }
    }
    if (values) XResClientIdsDestroy(count, values);
    return pid;
}

bool WindowSystem::window_exists(WindowId window) {
    Impl& m = *impl_;
    if (x11::connection_lost(m.dpy())) return false;
    return m.attributes(window).has_value();
}

WindowSystem::ForegroundRequest WindowSystem::request_foreground(WindowId window, bool raise) {
    Impl& m = *impl_;
    // Only a window that the manager has taken over is its to activate; it
    // ignores requests for any other.
    const Window top = m.toplevel_of(window);
    const bool via_manager = m.wm_running() && (!m.override_redirect(top) || m.manager_frame(top));
    if (!window_exists(window))
        return {via_manager ? ForegroundCall::net_active_window : ForegroundCall::set_input_focus, false};
    if (via_manager) {
        // Source indication 2 (a pager): window managers grant such requests
        // without their focus-stealing rules, like an explicit user action.
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = m.net_active_window;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;
        ev.xclient.data.l[1] = static_cast<long>(m.server_time());
        ev.xclient.data.l[2] = static_cast<long>(foreground_window());
        x11::ErrorTrap trap(m.dpy());
        XSendEvent(m.dpy(), m.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        return {ForegroundCall::net_active_window, trap.sync_and_check() == 0};
    }
    x11::ErrorTrap trap(m.dpy());
    if (raise) XRaiseWindow(m.dpy(), window);
    XSetInputFocus(m.dpy(), window, RevertToPointerRoot, CurrentTime);
    // An unmapped window cannot take the focus (BadMatch).
    return {ForegroundCall::set_input_focus, trap.sync_and_check() == 0};
}

bool WindowSystem::holds_input_focus(WindowId window) {
    Impl& m = *impl_;
    if (window == 0 || x11::connection_lost(m.dpy())) return false;
    Window focus = m.input_focus();
    x11::ErrorTrap trap(m.dpy());
    for (int depth = 0; focus != 0 && focus != m.root && depth < 64; ++depth) {
        if (focus == window) return true;
        Window root_return = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m.dpy(), focus, &root_return, &parent, &children, &count)) return false;
        XPtr<Window> owned(children);
        focus = parent;
    }
    return false;
}

bool WindowSystem::keyboard_grabbed() {
    Impl& m = *impl_;
    if (x11::connection_lost(m.dpy())) return false;
    Window on = m.input_focus();
    if (on == 0) on = m.root;
    x11::ErrorTrap trap(m.dpy());
    int rc = XGrabKeyboard(m.dpy(), on, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    // The focus window may have gone unmapped in between; the root always shows.
    if (rc == GrabNotViewable && on != m.root)
        rc = XGrabKeyboard(m.dpy(), m.root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (rc == GrabSuccess) XUngrabKeyboard(m.dpy(), CurrentTime);
    const bool failed = trap.sync_and_check() != 0;
    return !failed && (rc == AlreadyGrabbed || rc == GrabFrozen);
}

const char* WindowSystem::call_name(ForegroundCall call) {
    return call == ForegroundCall::net_active_window ? "_NET_ACTIVE_WINDOW" : "XSetInputFocus";
}

base::Result<CursorLook> WindowSystem::cursor() {
    Impl& m = *impl_;
    if (x11::connection_lost(m.dpy())) return base::error("the connection to the X server is lost");
    if (!m.has_xfixes) return base::error("the X server has no XFIXES extension");
    CursorLook look;
    {
        x11::ErrorTrap trap(m.dpy());
        XPtr<XFixesCursorImage> image(XFixesGetCursorImage(m.dpy()));
        if (int code = trap.sync_and_check(); code != 0)
            return base::error("XFixesGetCursorImage: " + trap.error_text());
        if (!image) return base::error("XFixesGetCursorImage: the X server gave no cursor image");
        const std::size_t pixels = std::size_t(image->width) * image->height;
        look.has_image = pixels > 0;
        for (std::size_t i = 0; i < pixels; ++i) {
            // ARGB in the low 32 bits of each long.
            if ((image->pixels[i] >> 24) & 0xff) {
                look.visible = true;
                break;
            }
        }
    }
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    {
        x11::ErrorTrap trap(m.dpy());
        Bool same_screen = XQueryPointer(m.dpy(), m.root, &root_return, &child, &rx, &ry, &wx, &wy, &mask);
        if (int code = trap.sync_and_check(); code != 0) return base::error("XQueryPointer: " + trap.error_text());
        if (!same_screen) child = 0;
    }
    look.toplevel_under = child ? m.client_under_pointer(child) : 0;
    return look;
}

std::string WindowSystem::error_text(int code) { return x11::error_code_text(impl_->dpy(), code); }

}  // namespace platform
