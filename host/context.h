#pragma once
// The application context the shell is built from: identity, windows, security,
// plugin settings, the resolved access list and the embedded page.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::string description;
    std::string authors;
};

struct WindowConfig {
    std::string label = "main";
    std::string title;
    std::string url = "index.html";
    int width = 800;
    int height = 600;
    bool resizable = true;
    bool focus = true;
    bool transparent = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool focusable = true;
    bool closable = true;
    bool maximizable = true;
    bool minimizable = true;
};

// One embedded page file, Brotli-compressed.
struct Asset {
    std::string mime;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};
using AssetSet = std::map<std::string, Asset>;  // "/index.html", "/assets/index-<hash>.js", ...

struct Grant {
    std::string context = "local";
    std::vector<std::string> windows;  // window label patterns
    std::vector<std::string> webviews;
    std::optional<int> scope;  // scope number, HTTP commands only
};

// An allow-list entry of a URL scope: a pattern such as "https://host/*".
struct ScopeEntry {
    std::string url;
};
struct Scope {
    std::vector<ScopeEntry> allow;
    std::vector<ScopeEntry> deny;
};

struct AccessList {
    std::map<std::string, std::vector<Grant>> commands;  // "plugin:window|show" -> grants
    std::map<int, Scope> scopes;
};

struct PluginSettings {
    bool http_scope_redirects = false;
};

struct AppContext {
    Identity identity;
    std::vector<WindowConfig> windows;
    bool csp = false;
    bool freeze_prototype = false;
    PluginSettings plugins;
    AccessList access;
    AssetSet assets;
    std::vector<unsigned char> icon_png;  // the default window icon, also the tray's
    // Values the page reads from its own document: served as <meta name content>
    // in the head of every HTML page of the shell's scheme.
    std::map<std::string, std::string> page_meta;
};

}  // namespace host
