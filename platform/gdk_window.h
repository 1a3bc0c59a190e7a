#pragma once
// The X side of a toolkit window, for the layers that must not see X headers.
typedef struct _GdkWindow GdkWindow;

namespace platform {

// The X11 window id of a toolkit window; 0 when it has none (not realised, or not on X11).
unsigned long x11_window_id(GdkWindow* window);

}  // namespace platform
