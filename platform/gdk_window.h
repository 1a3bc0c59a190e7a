#pragma once
// The X side of a toolkit window, for the layers that must not see X headers.
typedef struct _GdkWindow GdkWindow;

namespace platform {

// The X11 window id of a toolkit window; 0 when it has none (not realised, or not on X11).
unsigned long x11_window_id(GdkWindow* window);

// Takes a realised toplevel that is not shown yet out of the window manager's
// hands (override-redirect) and keeps it above every window the manager
// stacks, a focused full-screen one included: window managers put such a
// window above windows that are only "keep above", and unmanaged windows are
// the one thing they stack nothing over. Whenever the manager restacks, maps
// a window or changes the active window, a managed window found above this
// one (or a manager's frame, which some managers make override-redirect as
// well) sends it back to the top; other unmanaged windows (menus, tooltips,
// another overlay) are left where they are, so two such windows never fight.
// With no manager to activate it on a click, a press on the window gives it
// the input focus itself while it accepts the focus, and only then. False
// when the window is not on X11.
bool keep_above_managed_windows(GdkWindow* toplevel);

}  // namespace platform
