#include "host/app.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "host/access.h"
#include "host/assets.h"
#include "host/automation.h"
#include "host/gobject_ptr.h"
#include "host/log.h"
#include "host/main_thread.h"
#include "platform/gdk_window.h"

namespace host {

namespace {

constexpr const char* kTarget = "host::bridge";
constexpr const char* kScheme = "holvane";
constexpr const char* kOrigin = "holvane://localhost";

// Delivers an event to the page: the payload travels as an argument of the call,
// never as script text.
constexpr const char* kDeliverEvent =
    "const f = globalThis[Symbol.for('holvane.event')];"
    "if (typeof f === 'function') f(event, payload, JSON.parse(ids));";

std::string uex_meta_tag() {
    const char* base = std::getenv("HOLVANE_UEX_BASE");
    if (!base || !*base) return {};
    std::string escaped;
    for (char c : std::string_view(base)) {
        switch (c) {
            case '"': escaped += "&quot;"; break;
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    return "<meta name=\"holvane-uex-base\" content=\"" + escaped + "\">";
}

// A page of the shell's own, or an empty frame that takes the origin of the page
// that made it.
bool is_own_page(std::string_view uri) {
    return uri.rfind(std::string(kOrigin) + "/", 0) == 0 || uri == "about:blank" || uri == "about:srcdoc";
}

}  // namespace

std::string demangled_type_name(const std::type_info& t) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(t.name());
}

struct App::Impl {
    App* self = nullptr;
    std::map<std::string, Plugin> plugins;
    InvokeHandler invoke;
    SetupFn setup;

    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GObjectPtr<WebKitWebContext> web_context;
    GObjectPtr<WebKitUserContentManager> content;

    std::map<std::string, std::vector<int>> listeners;  // event -> listener ids
    int next_listener = 1;

    std::mutex exit_mu;
    int exit_code = 0;
    bool exiting = false;
    bool setup_done = false;

    void serve(WebKitURISchemeRequest* request);
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void deliver(const std::string& event, const std::string& payload_json);
};

namespace {

void finish_with(WebKitURISchemeRequest* request, int status, const char* mime, std::string body) {
    auto* bytes = g_bytes_new(body.data(), body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), mime);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void App::Impl::serve(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string_view u(uri ? uri : "");
    // Only the shell's own origin is served; anything else under the scheme is unknown.
    if (u.substr(0, std::string_view(kOrigin).size()) != kOrigin) {
        finish_with(request, 404, "text/plain; charset=utf-8", "not found");
        return;
    }
    auto file = serve_asset(self->ctx_.assets, path ? path : "/");
    if (!file) {
        HV_DEBUG(kTarget, "no page file {}", path ? path : "");
        finish_with(request, 404, "text/plain; charset=utf-8", "not found");
        return;
    }
    if (file->mime.rfind("text/html", 0) == 0) {
        auto tag = uex_meta_tag();
        auto head = file->body.find("<head>");
        if (!tag.empty() && head != std::string::npos) file->body.insert(head + 6, tag);
    }
    finish_with(request, 200, file->mime.c_str(), std::move(file->body));
}

void App::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    GObjectPtr<JSCContext> js(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
    webkit_script_message_reply_ref(reply);
    auto answer = [js, reply](Result<Json> result) {
        Json out = Json::object();
        if (result.ok())
            out["ok"] = std::move(result).value();
        else
            out["err"] = result.error();
        std::string text = out.dump(-1, ' ', false, Json::error_handler_t::replace);
        JSCValue* v = jsc_value_new_from_json(js.get(), text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(reply);
    };

    // Calls are taken only from the page the shell itself serves in `main`.
    const char* current = view ? webkit_web_view_get_uri(view) : nullptr;
    CallSource source{"main", current && std::string_view(current).rfind(std::string(kOrigin) + "/", 0) == 0};
    if (!source.local) {
        HV_WARN(kTarget, "refused a call from {}", current ? current : "(no page)");
        answer(Result<Json>(error("calls are accepted only from the application's own page")));
        return;
    }

    Invocation inv;
    inv.reply = Reply(answer);
    // A call is the object {cmd, args} or its JSON text. WebKit hands an object
    // over value by value, which for a call carrying thousands of values (a batch
    // of SQL parameters) costs several times the work of the call itself; a
    // string crosses as one value.
    const bool as_text = jsc_value_is_string(value);
    if (!as_text && !jsc_value_is_object(value)) {
        inv.reply.err("a call must be an object {cmd, args}");
        return;
    }
    char* raw = as_text ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    std::string text = raw ? raw : "";
    g_free(raw);
    Json msg = Json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
        inv.reply.err("a call must be an object {cmd, args}");
        return;
    }
    inv.cmd = msg["cmd"].get<std::string>();
    if (msg.contains("args") && msg["args"].is_object()) inv.args = msg["args"];
    self->dispatch(std::move(inv));
}

void App::Impl::deliver(const std::string& event, const std::string& payload_json) {
    auto it = listeners.find(event);
    if (it == listeners.end() || it->second.empty() || !view) return;
    std::string ids = Json(it->second).dump();
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "event", "s", event.c_str());
    g_variant_dict_insert(&dict, "payload", "s", payload_json.c_str());
    g_variant_dict_insert(&dict, "ids", "s", ids.c_str());
    GVariant* args = g_variant_dict_end(&dict);
    auto* name = new std::string(event);
    webkit_web_view_call_async_javascript_function(
        view, kDeliverEvent, -1, args, nullptr, nullptr, nullptr,
        [](GObject* obj, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::string> event_name(static_cast<std::string*>(data));
            GError* err = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(obj), res, &err);
            if (err) {
                HV_WARN(kTarget, "event {} not delivered: {}", *event_name, err->message);
                g_error_free(err);
            }
            if (v) g_object_unref(v);
        },
        name);
}

App::App() : impl_(std::make_unique<Impl>()) { impl_->self = this; }

App::~App() = default;

GtkWidget* App::main_window() const { return impl_->window; }
WebKitWebView* App::main_webview() const { return impl_->view; }

unsigned long App::main_xid() const {
    if (!impl_->window) return 0;
    return platform::x11_window_id(gtk_widget_get_window(impl_->window));
}

void App::emit(const std::string& event, const Json& payload) {
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (on_main_thread()) {
        impl_->deliver(event, text);
        return;
    }
    run_on_main([this, event, text] { impl_->deliver(event, text); });
}

int App::add_listener(const std::string& event) {
    int id = impl_->next_listener++;
    impl_->listeners[event].push_back(id);
    return id;
}

void App::remove_listener(const std::string& event, int id) {
    auto it = impl_->listeners.find(event);
    if (it == impl_->listeners.end()) return;
    std::erase(it->second, id);
}

void App::exit(int code) {
    {
        std::lock_guard lock(impl_->exit_mu);
        if (impl_->exiting) return;
        impl_->exiting = true;
        impl_->exit_code = code;
    }
    run_on_main([] { gtk_main_quit(); });
}

void App::dispatch(Invocation inv) {
    try {
        if (is_plugin_key(inv.cmd)) {
            auto granted = check_access(ctx_.access, inv.cmd, CallSource{"main", true});
            if (!granted) {
                HV_DEBUG(kTarget, "refused {}: {}", inv.cmd, granted.error());
                inv.reply.err(granted.error());
                return;
            }
            auto bar = inv.cmd.find('|');
            std::string plugin = inv.cmd.substr(7, bar - 7);
            std::string command = inv.cmd.substr(bar + 1);
            auto p = impl_->plugins.find(plugin);
            if (p == impl_->plugins.end()) {
                inv.reply.err(fmt::format("plugin {} not found", plugin));
                return;
            }
            auto c = p->second.commands.find(command);
            if (c == p->second.commands.end()) {
                inv.reply.err(fmt::format("plugin {}: command {} not found", plugin, command));
                return;
            }
            c->second(*this, inv);
            return;
        }
        if (!impl_->invoke || !impl_->invoke(*this, inv)) inv.reply.err(fmt::format("command {} not found", inv.cmd));
    } catch (const std::exception& e) {
        HV_ERROR(kTarget, "command {} failed: {}", inv.cmd, e.what());
        inv.reply.err(fmt::format("command {} failed: {}", inv.cmd, e.what()));
    }
}

AppBuilder::AppBuilder() = default;
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::plugin(Plugin p) {
    plugins_.push_back(std::move(p));
    return *this;
}

AppBuilder& AppBuilder::setup(SetupFn fn) {
    setup_ = std::move(fn);
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler fn) {
    invoke_ = std::move(fn);
    return *this;
}

void AppBuilder::fatal_double_state(const std::string& type_name) {
    std::fprintf(stderr, "state for type '%s' is already being managed\n", type_name.c_str());
    std::fflush(stderr);
    std::abort();
}

Result<std::unique_ptr<App>> AppBuilder::build(AppContext ctx) {
    mark_main_thread();
    std::unique_ptr<App> app(new App());
    app->ctx_ = std::move(ctx);
    app->states_ = std::move(states_);
    auto& impl = *app->impl_;
    impl.invoke = std::move(invoke_);
    impl.setup = std::move(setup_);

    for (auto& p : plugins_) {
        if (p.init) {
            auto r = p.init(*app);
            if (!r) return error(fmt::format("plugin {} failed to start: {}", p.name, r.error()));
        }
        std::string name = p.name;
        impl.plugins[name] = std::move(p);
    }

    if (app->ctx_.windows.empty()) return error("no window configured");
    const WindowConfig& wc = app->ctx_.windows.front();

    impl.web_context.reset(webkit_web_context_new());
    WebKitWebContext* wctx = impl.web_context.get();
    webkit_web_context_register_uri_scheme(
        wctx, kScheme, [](WebKitURISchemeRequest* req, gpointer data) { static_cast<App::Impl*>(data)->serve(req); },
        &impl, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(wctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    impl.content.reset(webkit_user_content_manager_new());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(impl.content.get(), "holvane",
                                                                                nullptr))
        return error("cannot register the page bridge");
    g_signal_connect(impl.content.get(), "script-message-with-reply-received::holvane",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                         static_cast<App::Impl*>(data)->on_message(value, reply);
                         return TRUE;
                     }),
                     &impl);

    const bool automation = automation_enabled();
    if (automation) enable_automation(*app, wctx);

    impl.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", wctx, "user-content-manager",
                                             impl.content.get(), "is-controlled-by-automation", automation,
                                             nullptr));
    // The bridge is reachable from every frame of the view, and a message does not
    // tell which frame sent it; so no frame may load anything but the shell's own
    // pages, and the check of the view's address then covers every caller.
    g_signal_connect(impl.view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                         if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                         WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         if (uri && is_own_page(uri)) return FALSE;
                         // An address can be a whole data: document; its start says enough.
                         HV_WARN(kTarget, "refused to load {}",
                                 uri ? std::string_view(uri).substr(0, 200) : std::string_view("(no address)"));
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     nullptr);
    WebKitSettings* settings = webkit_web_view_get_settings(impl.view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    if (wc.transparent) {
        GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(impl.view, &clear);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl.window = window;
    gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
    gtk_window_set_resizable(GTK_WINDOW(window), wc.resizable);
    if (!wc.resizable) gtk_widget_set_size_request(window, wc.width, wc.height);
    gtk_window_set_decorated(GTK_WINDOW(window), wc.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window), wc.always_on_top);
    if (wc.always_on_top) g_object_set_data(G_OBJECT(window), "holvane-keep-above", GINT_TO_POINTER(1));
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), wc.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), wc.skip_taskbar);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), wc.focus);
    gtk_window_set_accept_focus(GTK_WINDOW(window), wc.focusable);
    gtk_window_set_deletable(GTK_WINDOW(window), wc.closable);
    gtk_window_set_role(GTK_WINDOW(window), wc.label.c_str());
    if (!app->ctx_.icon_png.empty()) {
        GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
        if (loader && gdk_pixbuf_loader_write(loader.get(), app->ctx_.icon_png.data(), app->ctx_.icon_png.size(),
                                              nullptr) &&
            gdk_pixbuf_loader_close(loader.get(), nullptr)) {
            if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(GTK_WINDOW(window), pb);
        }
    }
    if (wc.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
        gtk_widget_set_app_paintable(window, TRUE);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(impl.view));
    gtk_widget_show(GTK_WIDGET(impl.view));

    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* a = static_cast<App*>(data);
                         a->impl().window = nullptr;
                         a->impl().view = nullptr;
                         a->exit(0);
                     }),
                     app.get());
    g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         static_cast<App*>(data)->emit("window://focus", nullptr);
                         return FALSE;
                     }),
                     app.get());
    g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         static_cast<App*>(data)->emit("window://blur", nullptr);
                         return FALSE;
                     }),
                     app.get());

    // Realised now so that the window has its X id before the page shows it.
    gtk_widget_realize(window);
    if (wc.visible) gtk_widget_show(window);

    webkit_web_view_load_uri(impl.view, (std::string(kOrigin) + "/" + wc.url).c_str());
    return app;
}

int AppBuilder::run(App& app) {
    auto& impl = app.impl();
    if (impl.setup && !impl.setup_done) {
        impl.setup_done = true;
        // The set-up step runs once the loop is running.
        run_on_main([&app] { app.impl().setup(app); });
    }
    {
        std::lock_guard lock(impl.exit_mu);
        if (impl.exiting) return impl.exit_code;
    }
    gtk_main();
    std::lock_guard lock(impl.exit_mu);
    return impl.exit_code;
}

}  // namespace host
