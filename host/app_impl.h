#pragma once
// The inside of App, shared by the host's files that build and run it: scheme
// serving (app_scheme.cpp), message receipt and dispatch (app_bridge.cpp),
// event delivery (app_events.cpp) and window construction (app_window.cpp).
// Nothing outside host/ includes this header.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject_ptr.h"
#include "host/app.h"

namespace host {

using base::GObjectPtr;

namespace app_detail {

inline constexpr const char* kTarget = "host::bridge";
inline constexpr const char* kScheme = "holvane";
inline constexpr std::string_view kOrigin = "holvane://localhost";

// An address under the shell's own origin: the page the shell serves.
inline bool is_own_origin(std::string_view uri) {
    return uri.size() > kOrigin.size() && uri.substr(0, kOrigin.size()) == kOrigin && uri[kOrigin.size()] == '/';
}

}  // namespace app_detail

struct App::Impl {
    App* self = nullptr;
    std::map<std::string, Plugin> plugins;
    InvokeHandler invoke;
    SetupFn setup;

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GObjectPtr<WebKitWebContext> web_context;
    GObjectPtr<WebKitUserContentManager> content;

    // Marks the calls of the top frame (page_guard.h); other frames lack it.
    std::string frame_key;

    std::map<std::string, std::vector<int>> listeners;  // event -> listener ids
    int next_listener = 1;

    std::mutex exit_mu;
    int exit_code = 0;
    bool exiting = false;
    bool setup_done = false;

    // app_scheme.cpp: registers the shell's scheme on the context and serves it.
    void register_scheme(WebKitWebContext* context);
    void serve(WebKitURISchemeRequest* request);

    // app_bridge.cpp: registers the page bridge and takes its messages.
    [[nodiscard]] Result<void> register_bridge();
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);

    // app_events.cpp
    void deliver(const std::string& event, const std::string& payload_json);

    // app_window.cpp: the web view and the toplevel of `main`, realised and
    // loading the page.
    [[nodiscard]] Result<void> build_window(const WindowConfig& wc);
};

}  // namespace host
