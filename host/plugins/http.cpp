/*
 * Turns the page's fetch commands into calls on one shared HttpTransfers. fetch parses and
 * registers a request and answers its id; fetch_send runs it and answers the status, the headers
 * and a second id for the body; fetch_read_body or fetch_cancel_body then frees that body. Sending
 * and reading go to task runners, while the other commands are answered within their handlers.
 */
#include "host/plugins/http.h"

#include <cstdint>
#include <memory>

#include <fmt/format.h>

#include "host/args.h"
#include "host/log.h"
#include "host/tasks.h"

namespace host {

namespace {

constexpr const char* kTarget = "host::http";

}  // namespace

// Every scope the command's grants name, joined; a command without one reaches nothing.
Scope http_command_scope(const AppContext& ctx, const std::string& command) {
    Scope joined;
    auto it = ctx.access.commands.find("plugin:http|" + command);
    if (it == ctx.access.commands.end()) return joined;
    // A grant without a scope, or with one that is not in the table, adds nothing. Scopes {allow
    // A} and {allow B, deny C} join to {allow A, B, deny C}.
    for (const Grant& g : it->second) {
        if (!g.scope) continue;
        auto s = ctx.access.scopes.find(*g.scope);
        if (s == ctx.access.scopes.end()) continue;
        joined.allow.insert(joined.allow.end(), s->second.allow.begin(), s->second.allow.end());
        joined.deny.insert(joined.deny.end(), s->second.deny.begin(), s->second.deny.end());
    }
    return joined;
}

Plugin http_plugin() { return http_plugin(http_options_from_environment()); }

Plugin http_plugin(HttpOptions options) {
    // The handlers and the queued tasks each hold a share, so the transfers stay alive while a
    // worker still uses them.
    auto transfers = std::make_shared<HttpTransfers>(std::move(options));
    Plugin p;
    p.name = "http";

    p.page_loading = [transfers] { transfers->forget_all(); };
    p.commands["fetch"] = [transfers](App& app, Invocation& inv) {
        auto config = Args(inv).object("clientConfig");
        if (!config) return inv.reply.err(config.error());
        auto request = parse_client_config(config.value());
        if (!request) return inv.reply.err(request.error());
        // Copied first because create() takes the request by move and the log line below still
        // needs the address.
        const std::string url = request.value().url;
        // The scope is settled here and stored with the request; redirects met during fetch_send
        // are checked against this one.
        auto rid = transfers->create(std::move(request).value(), http_command_scope(app.context(), "fetch"),
                                     app.context().plugins.http_scope_redirects);
        if (!rid) {
            HV_WARN(kTarget, "fetch refused: {}", rid.error());
            return inv.reply.err(rid.error());
        }
        HV_DEBUG(kTarget, "fetch {} as request {}", url, rid.value());
        inv.reply.ok(rid.value());
    };

    p.commands["fetch_send"] = [transfers](App&, Invocation& inv) {
        auto rid = Args(inv).id("rid");
        if (!rid) return inv.reply.err(rid.error());
        // send() blocks until the transfer ends, so it runs on a worker with its own copies of the
        // id and the reply.
        network_tasks().spawn(inv.reply, [transfers, rid = rid.value(), reply = inv.reply] {
            auto r = transfers->send(rid);
            if (!r) {
                HV_WARN(kTarget, "request {} failed: {}", rid, r.error());
                return reply.err(r.error());
            }
            reply.ok(to_json(r.value()));
        });
    };

    p.commands["fetch_read_body"] = [transfers](App&, Invocation& inv) {
        auto rid = Args(inv).id("rid");
        if (!rid) return inv.reply.err(rid.error());
        // Repairing up to the body cap of text is work for a worker, not the window.
        tasks().spawn(inv.reply, [transfers, rid = rid.value(), reply = inv.reply] {
            auto text = transfers->read_body(rid);
            if (!text) return reply.err(text.error());
            reply.ok(Json{{"text", std::move(text).value()}});
        });
    };

    p.commands["fetch_cancel"] = [transfers](App&, Invocation& inv) {
        auto rid = Args(inv).id("rid");
        if (!rid) return inv.reply.err(rid.error());
        // Only sets a flag and wakes the transfer, so it needs no worker.
        auto r = transfers->cancel(rid.value());
        if (!r) return inv.reply.err(r.error());
        inv.reply.ok(nullptr);
    };

    p.commands["fetch_cancel_body"] = [transfers](App&, Invocation& inv) {
        auto rid = Args(inv).id("rid");
        if (!rid) return inv.reply.err(rid.error());
        auto r = transfers->drop_body(rid.value());
        if (!r) return inv.reply.err(r.error());
        inv.reply.ok(nullptr);
    };
    return p;
}

}  // namespace host
