#pragma once
// The tray icon with its menu, and the show-panel event shared with a second start.
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "host/app.h"
#include "host/json.h"

namespace hol_vane_lib::tray {

[[nodiscard]] base::Result<void> create_tray(host::App& app);
void emit_show_panel(host::App& app);

// The menu handler: `quit`, `show-panel`, anything else is logged and ignored.
void on_tray_menu_event(host::App& app, const std::string& id);

// What the tray does to the application, so the menu can run without the whole shell.
struct TrayActions {
    std::function<void(const std::string& event, const host::Json& payload)> emit;
    std::function<void(int code)> exit;
};
TrayActions app_actions(host::App& app);

// Builds the icon with the given picture (PNG bytes, empty for none) and keeps
// it until the process ends; a second call replaces the first icon.
[[nodiscard]] base::Result<void> create_tray(const std::vector<unsigned char>& icon_png, const std::string& identifier,
                                             TrayActions actions);
void on_tray_menu_event(const TrayActions& actions, const std::string& id);
void emit_show_panel(const TrayActions& actions);

}  // namespace hol_vane_lib::tray
