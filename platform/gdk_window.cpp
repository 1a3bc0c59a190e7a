#include "platform/gdk_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <memory>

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
    guint check = 0;  // the pending look at the stacking order
};

bool is_viewable(Display* d, Window w, bool* override_redirect = nullptr) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, w, &attrs)) return false;
    if (override_redirect) *override_redirect = attrs.override_redirect;
    return attrs.map_state == IsViewable;
}

// Some window managers (fluxbox) make their frames override-redirect too; a
// frame is told from a menu or another overlay by the client window inside
// it, which carries WM_STATE.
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

// Raises the window when a shown managed window lies above it.
void restack(KeptWindow& kept) {
    Display* d = kept.display;
    GdkDisplay* display = gdk_window_get_display(kept.toplevel);
    // Windows above ours may go at any moment; their errors mean nothing here.
    gdk_x11_display_error_trap_push(display);
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (is_viewable(d, kept.xid) && XQueryTree(d, kept.root, &root_return, &parent, &children, &count)) {
        bool ours_seen = false, covered = false;
        // Bottom to top.
        for (unsigned int i = 0; i < count && !covered; ++i) {
            if (children[i] == kept.xid) {
                ours_seen = true;
                continue;
            }
            bool unmanaged = false;
            if (ours_seen && is_viewable(d, children[i], &unmanaged))
                covered = !unmanaged || holds_client(d, children[i], kept.wm_state, 3);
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
        case ButtonPress:
            focus_on_press(kept, ev.xbutton.window, ev.xbutton.time);
            break;
        case GenericEvent:
            // The toolkit has fetched the event's data before the filters run.
            if (ev.xcookie.extension == kept.xinput_opcode && ev.xcookie.evtype == XI_ButtonPress && ev.xcookie.data) {
                const auto* press = static_cast<const XIDeviceEvent*>(ev.xcookie.data);
                focus_on_press(kept, press->event, press->time);
            }
            break;
        default:
            break;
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

}  // namespace platform
