#include "platform/gdk_window.h"

#include <gdk/gdkx.h>

namespace platform {

unsigned long x11_window_id(GdkWindow* window) {
    if (!window || !GDK_IS_X11_WINDOW(window)) return 0;
    return GDK_WINDOW_XID(window);
}

}  // namespace platform
