/*
 * Keeps the process-wide automation switch and connects WebKit's automation sessions to the
 * running program. The flag has to be set before the window is built, since build_window reads it
 * once, both to call enable_automation and to mark the view as controlled. When a session starts,
 * it is told the program's name and version, and its request for a view is answered with the
 * existing main one.
 */
#include "host/automation.h"

#include <webkit2/webkit2.h>

#include <array>
#include <string>

#include "base/handle.h"
#include "host/app.h"
#include "host/log.h"

namespace host {

namespace {
bool g_automation = false;
using ApplicationInfo = base::Handle<WebKitApplicationInfo, webkit_application_info_unref>;

// "1.2.3" as its three numbers; a missing or unreadable part counts as 0.
std::array<guint64, 3> version_numbers(const std::string& version) {
    std::array<guint64, 3> out{0, 0, 0};
    std::size_t at = 0;
    for (auto& n : out) {
        if (at >= version.size()) break;
        std::size_t end = version.find('.', at);
        if (end == std::string::npos) end = version.size();
        // Parsing stops at the first character that is not a digit: "1.4-beta" gives 1, 4, 0, and
        // "1..3" gives 1, 0, 3.
        n = g_ascii_strtoull(version.substr(at, end - at).c_str(), nullptr, 10);
        // After the last part this is one past the length, so the check above uses >= and ends the
        // loop before substr could throw.
        at = end + 1;
    }
    return out;
}
}  // namespace

void set_automation_enabled(bool on) { g_automation = on; }
bool automation_enabled() { return g_automation; }

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<App*>(data)->main_webview();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<App*>(data);
    ApplicationInfo info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), app->context().identity.product_name.c_str());
    const auto version = version_numbers(app->context().identity.version);
    webkit_application_info_set_version(info.get(), version[0], version[1], version[2]);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), app);
    HV_INFO("host::automation", "automation session started");
}

}  // namespace

void enable_automation(App& app, WebKitWebContext* context) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // The signal keeps a bare pointer to the app, which must outlive the context and its sessions.
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);
}

}  // namespace host
