#pragma once
// Taking the keyboard from the game and giving it back.
#include "host/app.h"

namespace hol_vane_lib::focus {

// The window that had the foreground when the page last asked to remember it (0 = none).
struct ForegroundState;

void remember_foreground(ForegroundState& state, bool quiet);
bool take_foreground(host::App& app);
bool restore_foreground(ForegroundState& state);
bool panel_is_foreground(host::App& app);

}  // namespace hol_vane_lib::focus
