#include "platform/key_map.h"

#include <gdk/gdkx.h>

namespace platform {

KeySet keys_down(Display* display) {
    KeySet down;
    char map[32] = {};
    XQueryKeymap(display, map);
    for (std::size_t code = 0; code < down.size(); ++code) {
        if (map[code / 8] & (1 << (code % 8))) down.set(code);
    }
    return down;
}

KeySet keys_down(GdkWindow* window) {
    if (!window || !GDK_IS_X11_WINDOW(window)) return {};
    return keys_down(GDK_WINDOW_XDISPLAY(window));
}

}  // namespace platform
