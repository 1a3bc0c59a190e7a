#include "platform/gdk_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/x11_display.h"

namespace platform {

unsigned long x11_window_id(GdkWindow* window) {
    if (!window || !GDK_IS_X11_WINDOW(window)) return 0;
    return GDK_WINDOW_XID(window);
}

namespace {

struct KeptWindow {
    GdkWindow* toplevel = nullptr;
    Display* display = nullptr;
    Window xid = 0;
    Window root = 0;
    Atom net_active_window = 0;
    Atom net_client_list_stacking = 0;
    Atom wm_state = 0;
    int xinput_opcode = -1;  // the toolkit takes its pointer events from XInput 2 where it can
    guint check = 0;         // the pending look at the stacking order
};

bool is_viewable(Display* d, Window w) {
    XWindowAttributes attrs{};
    return XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable;
}

struct Box {
    long x = 0, y = 0, width = 0, height = 0;
};

long overlap(const Box& a, const Box& b) {
    const long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// The monitor the window shows on, in X (physical) pixels.
Box monitor_of(GdkWindow* toplevel) {
    GdkDisplay* display = gdk_window_get_display(toplevel);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, toplevel);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) return {};
    GdkRectangle g{};
    gdk_monitor_get_geometry(monitor, &g);
    const long s = gdk_monitor_get_scale_factor(monitor);
    return {g.x * s, g.y * s, g.width * s, g.height * s};
}

// Some games show their full-screen picture in a window of their own that no
// window manager manages; unlike a menu, it hides the whole strip for as long
// as the game runs. Three quarters of the monitor tells the one from the other.
// An input-only window (Wine's pointer confinement) draws nothing and hides nothing.
bool hides_the_monitor(const XWindowAttributes& attrs, const Box& monitor) {
    if (attrs.c_class != InputOutput) return false;
    const long area = monitor.width * monitor.height;
    const Box box{attrs.x, attrs.y, attrs.width + 2L * attrs.border_width, attrs.height + 2L * attrs.border_width};
    return area > 0 && overlap(box, monitor) * 4 >= area * 3;
}

// Raises the window when a shown managed window, or an unmanaged one that
// fills its monitor, lies above it.
void restack(KeptWindow& kept) {
    Display* d = kept.display;
    GdkDisplay* display = gdk_window_get_display(kept.toplevel);
    // Windows above ours may go at any moment; their errors mean nothing here.
    gdk_x11_display_error_trap_push(display);
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (is_viewable(d, kept.xid) && XQueryTree(d, kept.root, &root_return, &parent, &children, &count)) {
        const Box monitor = monitor_of(kept.toplevel);
        bool ours_seen = false, covered = false;
        // Bottom to top.
        for (unsigned int i = 0; i < count && !covered; ++i) {
            if (children[i] == kept.xid) {
                ours_seen = true;
                continue;
            }
            XWindowAttributes attrs{};
            if (!ours_seen || !XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
            covered = !attrs.override_redirect || x11::holds_client(d, children[i], kept.wm_state) ||
                      hides_the_monitor(attrs, monitor);
        }
        if (children) XFree(children);
        if (covered) XRaiseWindow(d, kept.xid);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
}

// Events come in bursts (a drag moves a window many times); one look per burst.
void schedule_restack(KeptWindow& kept) {
    if (kept.check) return;
    kept.check = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* k = static_cast<KeptWindow*>(data);
            k->check = 0;
            restack(*k);
            return G_SOURCE_REMOVE;
        },
        &kept);
}

bool is_ours(KeptWindow& kept, Window w) {
    if (w == kept.xid) return true;
    GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_window_get_display(kept.toplevel), w);
    return window && gdk_window_get_toplevel(window) == kept.toplevel;
}

// What a window manager's click-to-focus would do, under the same flag.
void focus_on_press(KeptWindow& kept, Window where, Time time) {
    if (!gdk_window_get_accept_focus(kept.toplevel) || !is_ours(kept, where)) return;
    GdkDisplay* display = gdk_window_get_display(kept.toplevel);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(kept.display, kept.xid, RevertToParent, time);
    gdk_x11_display_error_trap_pop_ignored(display);
}

GdkFilterReturn watch(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto& kept = *static_cast<KeptWindow*>(data);
    const XEvent& ev = *static_cast<XEvent*>(native);
    switch (ev.type) {
        case ConfigureNotify:
            if (ev.xconfigure.event == kept.root && ev.xconfigure.window != kept.xid) schedule_restack(kept);
            break;
        case MapNotify:
            if (ev.xmap.event == kept.root && ev.xmap.window != kept.xid) schedule_restack(kept);
            break;
        case PropertyNotify:
            if (ev.xproperty.window == kept.root &&
                (ev.xproperty.atom == kept.net_active_window || ev.xproperty.atom == kept.net_client_list_stacking))
                schedule_restack(kept);
            break;
        case ButtonPress: focus_on_press(kept, ev.xbutton.window, ev.xbutton.time); break;
        case GenericEvent:
            // The toolkit has fetched the event's data before the filters run.
            if (ev.xcookie.extension == kept.xinput_opcode && ev.xcookie.evtype == XI_ButtonPress && ev.xcookie.data) {
                const auto* press = static_cast<const XIDeviceEvent*>(ev.xcookie.data);
                focus_on_press(kept, press->event, press->time);
            }
            break;
        default: break;
    }
    return GDK_FILTER_CONTINUE;
}

}  // namespace

bool keep_above_managed_windows(GdkWindow* toplevel) {
    if (!toplevel || !GDK_IS_X11_WINDOW(toplevel)) return false;
    gdk_window_set_override_redirect(toplevel, TRUE);
    // Lives as long as the window; the filter is removed with it.
    auto owned = std::make_unique<KeptWindow>();
    KeptWindow* kept = owned.get();
    kept->toplevel = toplevel;
    kept->display = GDK_WINDOW_XDISPLAY(toplevel);
    kept->xid = GDK_WINDOW_XID(toplevel);
    kept->root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(toplevel)));
    kept->net_active_window = XInternAtom(kept->display, "_NET_ACTIVE_WINDOW", False);
    kept->net_client_list_stacking = XInternAtom(kept->display, "_NET_CLIENT_LIST_STACKING", False);
    kept->wm_state = XInternAtom(kept->display, "WM_STATE", False);
    int first_event = 0, first_error = 0;
    if (!XQueryExtension(kept->display, "XInputExtension", &kept->xinput_opcode, &first_event, &first_error))
        kept->xinput_opcode = -1;
    // Added to what the toolkit already listens to on the root, not in its place.
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(kept->display, kept->root, &attrs))
        XSelectInput(kept->display, kept->root, attrs.your_event_mask | SubstructureNotifyMask | PropertyChangeMask);
    gdk_window_add_filter(nullptr, watch, kept);
    g_object_weak_ref(
        G_OBJECT(toplevel),
        [](gpointer data, GObject*) {
            std::unique_ptr<KeptWindow> k(static_cast<KeptWindow*>(data));
            gdk_window_remove_filter(nullptr, watch, k.get());
            if (k->check) g_source_remove(k->check);
        },
        owned.release());
    return true;
}

bool toolkit_keyboard_grabbed() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    return keyboard && gdk_display_device_is_grabbed(display, keyboard);
}

namespace {

struct PressWatch {
    GdkWindow* toplevel = nullptr;
    Display* display = nullptr;
    Window xid = 0;
    Window root = 0;
    int xinput_opcode = -1;
    std::function<void(int, int)> pressed;
};

// Xlib offers no look at its queue that leaves the events in it; a predicate
// that never matches sees every queued event and takes none.
struct QueuedPress {
    int xinput_opcode;
    bool found = false;
};

Bool note_press(Display*, XEvent* ev, XPointer arg) {
    auto* q = reinterpret_cast<QueuedPress*>(arg);
    if (ev->type == ButtonPress) q->found = true;
    if (ev->type == GenericEvent && ev->xcookie.extension == q->xinput_opcode && ev->xcookie.evtype == XI_ButtonPress)
        q->found = true;
    return False;
}

bool is_input_only(Display* d, Window w) {
    XWindowAttributes attrs{};
    return XGetWindowAttributes(d, w, &attrs) && attrs.c_class == InputOnly;
}

// A raw press is seen by every client that asked for it, whatever grab is
// active (XInput 2.1 and later). One inside the window that the window did not
// get itself went to the program holding the pointer.
void raw_press(PressWatch& watch) {
    Display* d = watch.display;
    GdkDisplay* display = gdk_window_get_display(watch.toplevel);
    if (!gdk_window_is_visible(watch.toplevel)) return;
    gdk_x11_display_error_trap_push(display);
    Window root_return = 0, child = 0, inner = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // The reply comes after every event the server sent before it: a press
    // delivered to this window is in the queue by then.
    const bool on_screen = XQueryPointer(d, watch.root, &root_return, &child, &rx, &ry, &wx, &wy, &mask);
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    Window geometry_root = 0;
    int gx = 0, gy = 0;
    bool inside = on_screen && XTranslateCoordinates(d, watch.root, watch.xid, rx, ry, &x, &y, &inner) &&
                  XGetGeometry(d, watch.xid, &geometry_root, &gx, &gy, &width, &height, &border, &depth) && x >= 0 &&
                  y >= 0 && x < static_cast<int>(width) && y < static_cast<int>(height);
    // Where another window lies over this one the press was that window's; an
    // input-only window (a confinement of the pointer) shows nothing there.
    if (inside && child != watch.xid && (child == 0 || !is_input_only(d, child))) inside = false;
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!inside) return;
    QueuedPress queued{watch.xinput_opcode};
    XEvent ignored;
    XCheckIfEvent(d, &ignored, note_press, reinterpret_cast<XPointer>(&queued));
    if (!queued.found) watch.pressed(x, y);
}

GdkFilterReturn watch_raw(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto& watch = *static_cast<PressWatch*>(data);
    const XEvent& ev = *static_cast<XEvent*>(native);
    if (ev.type != GenericEvent || ev.xcookie.extension != watch.xinput_opcode ||
        ev.xcookie.evtype != XI_RawButtonPress)
        return GDK_FILTER_CONTINUE;
    // The toolkit fetches the data only of the events it knows; its own
    // translation drops raw ones afterwards.
    XGenericEventCookie cookie = ev.xcookie;
    const XIRawEvent* press = nullptr;
    bool fetched = false;
    if (cookie.data) {
        press = static_cast<const XIRawEvent*>(cookie.data);
    } else if (XGetEventData(watch.display, &cookie)) {
        fetched = true;
        press = static_cast<const XIRawEvent*>(cookie.data);
    }
    // The primary button only: the wheel and the others edit nothing.
    if (press && press->detail == 1) raw_press(watch);
    if (fetched) XFreeEventData(watch.display, &cookie);
    return GDK_FILTER_CONTINUE;
}

}  // namespace

bool watch_presses_held_elsewhere(GdkWindow* toplevel, std::function<void(int x, int y)> pressed) {
    if (!toplevel || !GDK_IS_X11_WINDOW(toplevel)) return false;
    auto owned = std::make_unique<PressWatch>();
    PressWatch* watch = owned.get();
    watch->toplevel = toplevel;
    watch->display = GDK_WINDOW_XDISPLAY(toplevel);
    watch->xid = GDK_WINDOW_XID(toplevel);
    watch->root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(toplevel)));
    watch->pressed = std::move(pressed);
    int first_event = 0, first_error = 0;
    if (!XQueryExtension(watch->display, "XInputExtension", &watch->xinput_opcode, &first_event, &first_error))
        return false;
    // Raw events come regardless of grabs only to clients of XInput 2.1 or
    // later; the toolkit has announced its version on this connection already.
    int major = 2, minor = 2;
    if (XIQueryVersion(watch->display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
        return false;
    // Added to what the toolkit selects on the root for all master devices, if anything.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    int masks = 0;
    if (XIEventMask* selected = XIGetSelectedEvents(watch->display, watch->root, &masks)) {
        for (int i = 0; i < masks; ++i) {
            if (selected[i].deviceid != XIAllMasterDevices) continue;
            for (int b = 0; b < selected[i].mask_len && b < static_cast<int>(sizeof bits); ++b)
                bits[b] |= selected[i].mask[b];
        }
        XFree(selected);
    }
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    GdkDisplay* display = gdk_window_get_display(toplevel);
    gdk_x11_display_error_trap_push(display);
    XISelectEvents(watch->display, watch->root, &mask, 1);
    if (gdk_x11_display_error_trap_pop(display) != 0) return false;
    gdk_window_add_filter(nullptr, watch_raw, watch);
    g_object_weak_ref(
        G_OBJECT(toplevel),
        [](gpointer data, GObject*) {
            std::unique_ptr<PressWatch> w(static_cast<PressWatch*>(data));
            gdk_window_remove_filter(nullptr, watch_raw, w.get());
        },
        owned.release());
    return true;
}

}  // namespace platform
