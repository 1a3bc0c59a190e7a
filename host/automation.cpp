#include "host/automation.h"

#include <webkit2/webkit2.h>

#include "base/handle.h"
#include "host/app.h"
#include "host/log.h"

namespace host {

namespace {
bool g_automation = false;
using ApplicationInfo = base::Handle<WebKitApplicationInfo, webkit_application_info_unref>;
}  // namespace

void set_automation_enabled(bool on) { g_automation = on; }
bool automation_enabled() { return g_automation; }

void enable_automation(App& app, WebKitWebContext* context) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(
        context, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
            auto* a = static_cast<App*>(data);
            ApplicationInfo info(webkit_application_info_new());
            webkit_application_info_set_name(info.get(), a->context().identity.product_name.c_str());
            webkit_application_info_set_version(info.get(), 1, 1, 1);
            webkit_automation_session_set_application_info(session, info.get());
            g_signal_connect(session, "create-web-view",
                             G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                 return static_cast<App*>(d)->main_webview();
                             }),
                             a);
            HV_INFO("host::automation", "automation session started");
        }),
        &app);
}

}  // namespace host
