#include "platform/vk_codes.h"

#include <X11/keysym.h>

namespace platform::vk {

std::uint32_t from_keysym(std::uint32_t keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return keysym - XK_a + 0x41;
    if (keysym >= XK_A && keysym <= XK_Z) return keysym;  // same numbers as the virtual keys
    if (keysym >= XK_0 && keysym <= XK_9) return keysym;
    if (keysym >= XK_F1 && keysym <= XK_F24) return kF1 + (keysym - XK_F1);
    switch (keysym) {
        case XK_Pause: return kPause;
        case XK_Prior: return kPageUp;
        case XK_Next: return kPageDown;
        case XK_End: return kEnd;
        case XK_Home: return kHome;
        case XK_Insert: return kInsert;
        case XK_Scroll_Lock: return kScrollLock;
        case XK_Shift_L: return kLeftShift;
        case XK_Shift_R: return kRightShift;
        case XK_Control_L: return kLeftControl;
        case XK_Control_R: return kRightControl;
        case XK_Alt_L: return kLeftAlt;
        case XK_Alt_R:
        // AltGr of most European layouts sits where the right Alt is.
        case XK_ISO_Level3_Shift: return kRightAlt;
        default: return 0;
    }
}

}  // namespace platform::vk
