#pragma once
// The shell's tray primitive: one status-notifier icon with a flat menu. The
// menu is exported on the session bus; the handler runs on the main thread
// with the chosen item's id.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/pass_key.h"
#include "host/result.h"

namespace host {

struct TrayMenuItem {
    std::string id;
    std::string text;
};

struct TraySpec {
    std::string id;                       // the icon's id, also the last part of its bus object path
    std::string title;                    // what hosts show as the icon's name or tooltip
    std::vector<unsigned char> icon_png;  // empty: a blank icon
    std::string runtime_name;             // the private runtime folder the picture is written to
    std::vector<TrayMenuItem> items;      // in menu order
    std::function<void(const std::string& id)> on_item;
};

class TrayIcon {
public:
    // Main thread; gtk_init first. Fails when the session bus cannot be
    // reached or the icon cannot be built.
    [[nodiscard]] static Result<std::unique_ptr<TrayIcon>> create(TraySpec spec);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    struct Impl;
    TrayIcon(base::PassKey<TrayIcon>, std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// The session bus can be reached (without starting a new bus on the way).
[[nodiscard]] Result<void> session_bus_reachable();

// A status-notifier host (the desktop's tray) watches for icons on the session bus.
[[nodiscard]] bool status_notifier_host_present();

}  // namespace host
