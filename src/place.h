#pragma once
// Placing the overlay window in physical pixels.
#include "host/app.h"
#include "host/result.h"

namespace hol_vane_lib::place {

[[nodiscard]] host::Result<void> place_window(host::App& app, int x, int y, int width, int height);

}  // namespace hol_vane_lib::place
