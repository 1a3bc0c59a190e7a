/*
 * Shows a status icon with a two-entry menu and turns a click into an event for the application or
 * into its exit. The host hands the clicked item's id to a handler that reaches the application
 * through a pair of callbacks, so the same path runs against a real app or against substitutes.
 * Creation fills in a spec, asks the host for the icon and parks the result in a function-local
 * static, which keeps it alive after the call returns.
 */
#include "src/tray.h"

#include <exception>
#include <memory>

#include "host/log.h"
#include "host/tray.h"

namespace hol_vane_lib::tray {

namespace {

constexpr const char* kTarget = "hol_vane_lib::tray";
constexpr const char* kShowPanelEvent = "tray://show-panel";

// The icon lives until the process ends; only the main thread touches it.
std::unique_ptr<host::TrayIcon>& icon_holder() {
    static std::unique_ptr<host::TrayIcon> icon;
    return icon;
}

}  // namespace

// Both callbacks hold the application by reference, and create_tray stores them in the icon, so
// the application must outlive any click.
TrayActions app_actions(host::App& app) {
    return TrayActions{
        [&app](const std::string& event, const host::Json& payload) { app.emit(event, payload); },
        [&app](int code) { app.exit(code); },
    };
}

void emit_show_panel(const TrayActions& actions) {
    // A failed emit ends here as a log line, so it does not unwind through the host's menu
    // callback.
    try {
        actions.emit(kShowPanelEvent, nullptr);
    } catch (const std::exception& e) {
        HV_ERROR(kTarget, "[tray] cannot emit {}: {}", kShowPanelEvent, e.what());
    }
}

void emit_show_panel(host::App& app) { emit_show_panel(app_actions(app)); }

void on_tray_menu_event(const TrayActions& actions, const std::string& id) {
    if (id == "quit") {
        HV_INFO(kTarget, "[tray] quit clicked, exiting");
        actions.exit(0);
    } else if (id == "show-panel") {
        HV_INFO(kTarget, "[tray] show panel clicked");
        emit_show_panel(actions);
    } else {
        HV_WARN(kTarget, "[tray] unknown menu item {}", id);
    }
}

void on_tray_menu_event(host::App& app, const std::string& id) { on_tray_menu_event(app_actions(app), id); }

base::Result<void> create_tray(const std::vector<unsigned char>& icon_png, const std::string& identifier,
                               TrayActions actions) {
    host::TraySpec spec;
    spec.id = "main";
    spec.title = "Holvane";
    spec.items = {{"show-panel", "Показать панель"}, {"quit", "Выход"}};
    spec.runtime_name = identifier;
    spec.on_item = [actions = std::move(actions)](const std::string& id) { on_tray_menu_event(actions, id); };
    if (icon_png.empty())
        HV_WARN(kTarget, "[tray] the app has no default icon, the tray icon will be blank");
    else
        spec.icon_png = icon_png;

    auto icon = host::TrayIcon::create(std::move(spec));
    if (!icon) return base::error(icon.error());
    // Without a host on the bus the icon waits and shows once one starts.
    if (!host::status_notifier_host_present())
        HV_WARN(kTarget, "[tray] no status-notifier host on the session bus yet, the icon shows when one starts");
    // Stored after the error return above, so a failed second call leaves the first icon in place.
    icon_holder() = std::move(icon.value());
    HV_INFO(kTarget, "[tray] icon created");
    return base::success();
}

base::Result<void> create_tray(host::App& app) {
    return create_tray(app.context().icon_png, app.context().identity.identifier, app_actions(app));
}

}  // namespace hol_vane_lib::tray
