// plugin:event — the page's listeners of shell events, and page-to-page emits.
#include "host/args.h"
#include "host/plugins/core.h"

namespace host::plugins {

// Each handler checks its arguments first and returns on the first bad one, so the app is not
// touched by a malformed call and the page gets exactly one reply.
Plugin event_plugin() {
    Plugin p;
    p.name = "event";
    p.commands["listen"] = [](App& app, Invocation& inv) {
        auto event = Args(inv).text("event");
        if (!event) return inv.reply.err(event.error());
        inv.reply.ok(app.add_listener(event.value()));
    };
    p.commands["unlisten"] = [](App& app, Invocation& inv) {
        Args args(inv);
        auto event = args.text("event");
        if (!event) return inv.reply.err(event.error());
        auto id = args.int32("eventId");
        if (!id) return inv.reply.err(id.error());
        app.remove_listener(event.value(), id.value());
        inv.reply.ok(nullptr);
    };
    // One lambda serves both emit commands. It reads only the event and the payload, so a target
    // sent along has no effect.
    auto emit = [](App& app, Invocation& inv) {
        Args args(inv);
        auto event = args.text("event");
        if (!event) return inv.reply.err(event.error());
        const Json* payload = args.find("payload");
        // A missing payload is emitted as JSON null, the value of a default-built Json.
        app.emit(event.value(), payload ? *payload : Json());
        inv.reply.ok(nullptr);
    };
    p.commands["emit"] = emit;
    p.commands["emit_to"] = emit;  // one window: every target is `main`
    return p;
}

}  // namespace host::plugins
