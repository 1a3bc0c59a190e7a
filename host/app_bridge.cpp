// The page bridge: receiving a page call, checking where it comes from, and
// dispatching it to a plugin command or to the program's own commands.
#include <fmt/format.h>

#include "base/glib_handles.h"
#include "host/access.h"
#include "host/app_impl.h"
#include "host/json_parse.h"
#include "host/log.h"
#include "host/main_thread.h"
#include "host/page_guard.h"
#include "host/utf8.h"

namespace host {

using namespace app_detail;

namespace {
using UserScript = base::Handle<WebKitUserScript, webkit_user_script_unref>;
using MessageReply = base::Handle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// What answering one call needs of the engine. A call's reply is copied into
// the work that answers it and its last copy may go on a worker thread; the
// engine's reply and the script context must be released on the main thread
// (JavaScriptCore keeps its contexts in maps that only that thread may touch),
// so this is held through main_thread_owned.
struct ReplyEnd {
    GObjectPtr<JSCContext> js;
    MessageReply reply;
};
// A command that does not read kept values finds them in its args, as sent.
void give_back_values(Invocation& inv) {
    if (!inv.values.held()) return;
    inv.args["values"] = inv.values.to_json();
    inv.values = CallValues();
}

// Replies longer than this go to the page as JSON text (see bridge.ts): made
// into a value, 300 rows of one column cost twice what 300 rows of seven do as text.
constexpr std::size_t kTextReplyBytes = 1024;
}  // namespace

Result<void> App::Impl::register_bridge() {
    content.reset(webkit_user_content_manager_new());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "holvane", nullptr))
        return error("cannot register the page bridge");
    // The bridge is reachable from every frame of the view and a message does
    // not tell its frame, so the top frame alone signs its calls.
    frame_key = new_frame_key();
    UserScript sign(webkit_user_script_new(top_frame_script("holvane", frame_key).c_str(),
                                           WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), sign.get());
    g_signal_connect(content.get(), "script-message-with-reply-received::holvane",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                         static_cast<App::Impl*>(data)->on_message(value, reply);
                         return TRUE;
                     }),
                     this);
    return success();
}

void App::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    // The engine's reply is held until the call is answered (every call is, see Reply).
    // The reply's values are made in the context of the call's own value.
    auto end = main_thread_owned(std::make_unique<ReplyEnd>(
        ReplyEnd{GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))),
                 MessageReply(webkit_script_message_reply_ref(reply))}));
    auto send = [end](const std::string& text) {
        // A large reply (rows of a select) crosses as its JSON text, which the
        // page parses once; made into a value here, WebKit would copy it into the
        // page value by value, at many times the cost of the statement itself.
        JSCContext* js = end->js.get();
        GObjectPtr<JSCValue> v(text.size() > kTextReplyBytes ? jsc_value_new_string(js, text.c_str())
                                                             : jsc_value_new_from_json(js, text.c_str()));
        webkit_script_message_reply_return_value(end->reply.get(), v.get());
    };
    auto answer = [send](Result<Json> result) {
        Json out = Json::object();
        if (result.ok())
            out["ok"] = std::move(result).value();
        else
            out["err"] = result.error();
        send(out.dump(-1, ' ', false, Json::error_handler_t::replace));
    };
    auto answer_text = [send](std::string value) {
        value.insert(0, R"({"ok":)");
        value += '}';
        send(value);
    };

    // Calls are taken only from the page the shell itself serves in `main`.
    const char* current = view ? webkit_web_view_get_uri(view) : nullptr;
    CallSource source{"main", current && is_own_origin(current)};
    if (!source.local) {
        HV_WARN(kTarget, "refused a call from {}", current ? current : "(no page)");
        answer(Result<Json>(error("calls are accepted only from the application's own page")));
        return;
    }

    // Only the top frame's bridge adds the key; a frame's own bridge sends the bare call.
    JSCValue* call = nullptr;
    if (jsc_value_is_object(value)) {
        GObjectPtr<JSCValue> key(jsc_value_object_get_property(value, "key"));
        if (key && jsc_value_is_string(key.get())) {
            base::GCharHandle text(jsc_value_to_string(key.get()));
            const bool signed_by_top = text && frame_key == text.get();
            if (signed_by_top) call = jsc_value_object_get_property(value, "call");
        }
    }
    if (!call) {
        HV_WARN(kTarget, "refused a call from a frame of the page that is not its top frame");
        answer(Result<Json>(error("calls are accepted only from the application's own page")));
        return;
    }
    GObjectPtr<JSCValue> call_owner(call);
    value = call;

    Invocation inv;
    inv.reply = Reply(answer, answer_text);
    // A call is the object {cmd, args} or its JSON text. WebKit hands an object
    // over value by value, which for a call carrying thousands of values (a batch
    // of SQL parameters) costs several times the work of the call itself; a
    // string crosses as one value.
    const bool as_text = jsc_value_is_string(value);
    if (!as_text && !jsc_value_is_object(value)) {
        inv.reply.err("a call must be an object {cmd, args}");
        return;
    }
    base::GCharHandle raw(as_text ? jsc_value_to_string(value) : jsc_value_to_json(value, 0));
    auto parsed = parse_call(raw ? std::string_view(raw.get()) : std::string_view());
    if (!parsed) {
        HV_WARN(kTarget, "refused a call: {}", parsed.error());
        inv.reply.err(parsed.error());
        return;
    }
    Json msg = std::move(parsed.value().msg);
    if (msg.is_discarded() || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
        inv.reply.err("a call must be an object {cmd, args}");
        return;
    }
    inv.cmd = msg["cmd"].get<std::string>();
    if (msg.contains("args") && msg["args"].is_object()) inv.args = std::move(msg["args"]);
    inv.values = std::move(parsed.value().values);
    self->dispatch(std::move(inv));
}

void App::dispatch(Invocation inv) {
    try {
        if (is_plugin_key(inv.cmd)) {
            auto granted = check_access(ctx_.access, inv.cmd, CallSource{"main", true});
            if (!granted) {
                HV_DEBUG(kTarget, "refused {}: {}", echoed(inv.cmd), granted.error());
                inv.reply.err(granted.error());
                return;
            }
            auto bar = inv.cmd.find('|');
            std::string plugin = inv.cmd.substr(7, bar - 7);
            std::string command = inv.cmd.substr(bar + 1);
            auto p = impl_->plugins.find(plugin);
            if (p == impl_->plugins.end()) {
                inv.reply.err(fmt::format("plugin {} not found", echoed(plugin)));
                return;
            }
            auto c = p->second.commands.find(command);
            if (c == p->second.commands.end()) {
                inv.reply.err(fmt::format("plugin {}: command {} not found", echoed(plugin), echoed(command)));
                return;
            }
            if (!p->second.reads_kept_values.contains(command)) give_back_values(inv);
            c->second(*this, inv);
            return;
        }
        give_back_values(inv);
        if (!impl_->invoke || !impl_->invoke(*this, inv))
            inv.reply.err(fmt::format("command {} not found", echoed(inv.cmd)));
    } catch (const std::exception& e) {
        HV_ERROR(kTarget, "command {} failed: {}", inv.cmd, e.what());
        inv.reply.err(fmt::format("command {} failed: {}", inv.cmd, e.what()));
    }
}

}  // namespace host
