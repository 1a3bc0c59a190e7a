#pragma once
// The tray icon with its menu, and the show-panel event shared with a second start.
#include "host/app.h"
#include "host/result.h"

namespace hol_vane_lib::tray {

[[nodiscard]] host::Result<void> create_tray(host::App& app);
void emit_show_panel(host::App& app);

}  // namespace hol_vane_lib::tray
