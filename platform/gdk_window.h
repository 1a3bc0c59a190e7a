#pragma once
// The X side of a toolkit window, for the layers that must not see X headers.
#include <functional>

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

// True while this program's toolkit holds the keyboard grabbed (the list of a
// drop-down is a menu that grabs it). Main thread only.
bool toolkit_keyboard_grabbed();

// Calls `pressed` with the point in the window (X pixels from its top-left
// corner) for each press of the primary button inside the shown window that
// the window did not receive because another program holds the pointer
// grabbed (Wine confines the pointer to a full-screen game that way). Nothing
// is called for presses the window gets itself, nor for presses on a window
// that lies over it. False when the window is not on X11 or the server's
// XInput is older than 2.1, whose raw events do not pass another's grab.
bool watch_presses_held_elsewhere(GdkWindow* toplevel, std::function<void(int x, int y)> pressed);

}  // namespace platform
