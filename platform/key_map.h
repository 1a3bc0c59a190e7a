#pragma once
// Which keys are down on the display right now, for the layers that must not see X headers.
#include <bitset>

typedef struct _GdkWindow GdkWindow;
typedef struct _XDisplay Display;

namespace platform {

// Indexed by the hardware key code that the toolkit's key events carry.
using KeySet = std::bitset<256>;

// The keys down on the server of `window` (its key map); none when the window is not on X11.
KeySet keys_down(GdkWindow* window);

// The same on a connection of platform/'s own (one round trip).
KeySet keys_down(Display* display);

}  // namespace platform
