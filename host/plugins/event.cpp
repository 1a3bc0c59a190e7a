// plugin:event — the page's listeners of shell events, and page-to-page emits.
#include "host/plugins/core.h"

namespace host::plugins {

Plugin event_plugin() {
    Plugin p;
    p.name = "event";
    p.commands["listen"] = [](App& app, Invocation& inv) {
        auto event = arg(inv, "event", Json::value_t::string);
        if (!event) return inv.reply.err(event.error());
        inv.reply.ok(app.add_listener(event.value().get<std::string>()));
    };
    p.commands["unlisten"] = [](App& app, Invocation& inv) {
        auto event = arg(inv, "event", Json::value_t::string);
        if (!event) return inv.reply.err(event.error());
        auto id = arg(inv, "eventId", Json::value_t::number_integer);
        if (!id) return inv.reply.err(id.error());
        app.remove_listener(event.value().get<std::string>(), id.value().get<int>());
        inv.reply.ok(nullptr);
    };
    auto emit = [](App& app, Invocation& inv) {
        auto event = arg(inv, "event", Json::value_t::string);
        if (!event) return inv.reply.err(event.error());
        app.emit(event.value().get<std::string>(), inv.args.value("payload", Json()));
        inv.reply.ok(nullptr);
    };
    p.commands["emit"] = emit;
    p.commands["emit_to"] = emit;  // one window: every target is `main`
    return p;
}

}  // namespace host::plugins
