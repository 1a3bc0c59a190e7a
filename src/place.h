#pragma once
// Placing the overlay window in physical pixels.
#include "base/result.h"
#include "host/app.h"

namespace hol_vane_lib::place {

// Sides from 1 to 32000 and positions from -32768 to 32767 (what X holds) are
// accepted; a side larger than the monitor at (x, y) is drawn at the monitor's.
[[nodiscard]] base::Result<void> place_window(host::App& app, int x, int y, int width, int height);

// The same for a given toplevel window (null when the shell has none).
[[nodiscard]] base::Result<void> place_window(GtkWidget* window, int x, int y, int width, int height);

// Moves and resizes a realised toplevel without raising or activating it; the
// numbers are physical pixels of the virtual screen. Fails with
// "XMoveResizeWindow failed: {}" and the X error's text.
[[nodiscard]] base::Result<void> set_window_pos(GtkWidget* window, int x, int y, int width, int height);

// Physical pixels to the toolkit's logical ones at a scale factor, rounded
// towards minus infinity; any int, INT_MIN included.
[[nodiscard]] int to_logical(int physical, int scale);

}  // namespace hol_vane_lib::place
