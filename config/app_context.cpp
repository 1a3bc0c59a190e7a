/*
 * Assembles the fixed settings the shell is built from, above all the list of plugin commands the
 * page may call. The access check in App::dispatch reads that list, so a plugin command without a
 * grant here is refused before its plugin is looked up. The price service's address is read from
 * the environment once, then goes to the page as it is and to the HTTP scopes as a pattern made
 * from its host and port. Both must come from the same value, or the page would ask for addresses
 * its scope does not cover.
 */
#include "config/app_context.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace hol_vane_lib::config {

namespace {

// Grants are appended to a key such as "plugin:sql|load", so naming a command again adds a second
// grant and replaces nothing. The grants made here apply to the window `main` and set no scope.
void add(host::AccessList& acl, std::string_view plugin, std::initializer_list<std::string_view> commands) {
    for (auto c : commands) {
        host::Grant g;
        g.windows = {"main"};
        acl.commands[std::string("plugin:").append(plugin).append("|").append(c)].push_back(g);
    }
}

}  // namespace

std::string uex_base_address() {
    const char* env = std::getenv("HOLVANE_UEX_BASE");
    // The comparison is case-sensitive and covers the 8 characters of the scheme. A shorter value
    // simply fails it, so an unset, empty or plain http value leads to the built-in address.
    if (env && std::string_view(env).substr(0, 8) == "https://") {
        std::string s(env);
        while (!s.empty() && s.back() == '/') s.pop_back();
        return s;
    }
    return kDefaultUexBase;
}

// The base address's authority as it stands ("HOST[:PORT]"): the scope's
// matching reads the pattern's host and port and lowercases the host itself.
// Read here without libcurl, which the start does not open.
std::string http_scope_pattern(const std::string& base_address) {
    constexpr std::string_view kScheme = "https://";
    // Returned for an address that can't be used. The top-level name "invalid" is reserved and
    // does not resolve, so the pattern names no real host and the scope still has a well-formed
    // entry.
    constexpr const char* kNothing = "https://invalid.invalid/*";
    const std::string_view address(base_address);
    if (address.substr(0, kScheme.size()) != kScheme) return kNothing;
    const std::string_view rest = address.substr(kScheme.size());
    // Keeps what stands before the path, query or fragment: "HOST:8443/2.0" gives "HOST:8443".
    // Without any of these, find_first_of returns npos and the whole rest is taken.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // A colon at the front means the host is missing, one at the end that the port is.
    if (authority.empty() || authority.front() == ':' || authority.back() == ':') return kNothing;
    for (char c : authority) {
        // isalnum is undefined for negative values, which a plain char can hold for bytes above
        // 127, hence the cast. Brackets and colons are let through for IPv6 hosts. "@" and "*" are
        // not, so neither user information nor an extra wildcard can enter the pattern.
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && std::string_view("-._:[]").find(c) == std::string_view::npos) return kNothing;
    }
    return std::string(kScheme).append(authority).append("/*");
}

host::AppContext build_app_context(host::AssetSet assets, std::vector<unsigned char> icon_png) {
    host::AppContext ctx;
    ctx.identity = {"Holvane",
                    HOLVANE_VERSION,
                    "com.holvane.app",
                    "hol-vane",
                    "Price diary and trade-route helper overlay for Star Citizen, with UEX data",
                    "Holvane developers"};

    host::WindowConfig w;
    w.label = "main";
    w.title = "Holvane";
    w.width = 240;
    w.height = 26;
    w.resizable = false;
    w.focus = false;
    w.transparent = true;
    // The window starts hidden; the "show" command granted below lets the page bring it up.
    w.visible = false;
    w.decorations = false;
    w.always_on_top = true;
    w.skip_taskbar = true;
    w.shadow = false;
    ctx.windows.push_back(w);

    ctx.csp = false;
    ctx.freeze_prototype = false;
    ctx.plugins.http_scope_redirects = true;

    // A reference, so that the grants below land in the context that is returned.
    auto& acl = ctx.access;
    add(acl, "app",
        {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
         "version", "shell_version"});
    add(acl, "event", {"emit", "emit_to", "listen", "unlisten"});
    add(acl, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
    add(acl, "log", {"log"});
    add(acl, "menu",
        {"append",
         "create_default",
         "get",
         "insert",
         "is_checked",
         "is_enabled",
         "items",
         "new",
         "popup",
         "prepend",
         "remove",
         "remove_at",
         "set_accelerator",
         "set_as_app_menu",
         "set_as_help_menu_for_nsapp",
         "set_as_window_menu",
         "set_as_windows_menu_for_nsapp",
         "set_checked",
         "set_enabled",
         "set_icon",
         "set_text",
         "text"});
    add(acl, "opener", {"reveal_item_in_dir"});
    add(acl, "os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"});
    add(acl, "path",
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
    add(acl, "resources", {"close"});
    add(acl, "sql", {"close", "execute", "load", "select"});
    add(acl, "tray",
        {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
         "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
    add(acl, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
    add(acl, "window",
        {"activity_name",
         "available_monitors",
         "close",
         "current_monitor",
         "cursor_position",
         "get_all_windows",
         "hide",
         "inner_position",
         "inner_size",
         "internal_toggle_maximize",
         "is_always_on_top",
         "is_closable",
         "is_decorated",
         "is_enabled",
         "is_focused",
         "is_fullscreen",
         "is_maximizable",
         "is_maximized",
         "is_minimizable",
         "is_minimized",
         "is_resizable",
         "is_visible",
         "monitor_from_point",
         "outer_position",
         "outer_size",
         "primary_monitor",
         "scale_factor",
         "scene_identifier",
         "set_focusable",
         "set_ignore_cursor_events",
         "set_skip_taskbar",
         "show",
         "theme",
         "title"});
    // Granted twice: once by the window manifest's default set, once explicitly.
    add(acl, "window", {"current_monitor", "primary_monitor"});

    // The HTTP commands carry scopes 1..5, in the order of the HTTP plugin's default set.
    const std::pair<const char*, int> http[] = {
        {"fetch", 1}, {"fetch_cancel", 2}, {"fetch_send", 3}, {"fetch_read_body", 4}, {"fetch_cancel_body", 5}};
    // The price service's address is decided here once: the HTTP scope follows
    // it, and the page is handed the same value instead of deciding its own.
    const std::string base_address = uex_base_address();
    ctx.page_meta["holvane-uex-base"] = base_address;
    const std::string pattern = http_scope_pattern(base_address);
    for (auto [name, scope] : http) {
        host::Grant g;
        g.windows = {"main"};
        // The number ties the grant to the entry of acl.scopes stored under the same key, so the
        // two must match. Each command has a scope of its own, though all five hold the same
        // single pattern and an empty second list.
        g.scope = scope;
        acl.commands[std::string("plugin:http|") + name].push_back(g);
        acl.scopes[scope] = host::Scope{{host::ScopeEntry{pattern}}, {}};
    }

    // Both arguments were taken by value, so they can be moved into the context without copying
    // the embedded files again.
    ctx.assets = std::move(assets);
    ctx.icon_png = std::move(icon_png);
    return ctx;
}

}  // namespace hol_vane_lib::config
