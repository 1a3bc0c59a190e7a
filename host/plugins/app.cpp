// plugin:app — who the application is.
#include "host/plugins/core.h"

namespace host::plugins {

// The version of this web-view shell itself, apart from the application's own.
constexpr const char* kShellVersion = "1.0.0";

Plugin app_plugin() {
    Plugin p;
    p.name = "app";
    p.commands["version"] = [](App& app, Invocation& inv) { inv.reply.ok(app.context().identity.version); };
    p.commands["name"] = [](App& app, Invocation& inv) { inv.reply.ok(app.context().identity.product_name); };
    p.commands["identifier"] = [](App& app, Invocation& inv) { inv.reply.ok(app.context().identity.identifier); };
    p.commands["shell_version"] = [](App&, Invocation& inv) { inv.reply.ok(kShellVersion); };
    p.commands["bundle_type"] = [](App&, Invocation& inv) { inv.reply.ok(nullptr); };
    p.commands["supports_multiple_windows"] = [](App&, Invocation& inv) { inv.reply.ok(true); };
    // Application-level listeners belong to mobile shells; nothing to register here.
    p.commands["register_listener"] = [](App&, Invocation& inv) {
        inv.reply.err("app listeners are not available on this platform");
    };
    p.commands["remove_listener"] = [](App&, Invocation& inv) {
        inv.reply.err("app listeners are not available on this platform");
    };
    return p;
}

}  // namespace host::plugins
