// Window construction: the web view of `main` with its load policy and
// settings, and the GTK toplevel that holds it.
#include "host/app_impl.h"
#include "host/automation.h"
#include "host/log.h"
#include "host/page_guard.h"
#include "platform/gdk_window.h"

namespace host {

using namespace app_detail;

namespace {

// A page of the shell's own, or an empty frame that takes the origin of the page
// that made it.
bool is_own_page(std::string_view uri) { return is_own_origin(uri) || uri == "about:blank" || uri == "about:srcdoc"; }

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && is_own_page(uri)) return FALSE;
    // An address can be a whole data: document; its start says enough.
    HV_WARN(kTarget, "refused to load {}",
            uri ? std::string_view(uri).substr(0, 200) : std::string_view("(no address)"));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void set_icon(GtkWidget* window, const std::vector<unsigned char>& png) {
    if (png.empty()) return;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (loader && gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(GTK_WINDOW(window), pb);
    }
}

}  // namespace

Result<void> App::Impl::build_window(const WindowConfig& wc) {
    WebKitWebContext* wctx = web_context.get();
    const bool automation = automation_enabled();
    if (automation) enable_automation(*self, wctx);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", wctx, "user-content-manager",
                                        content.get(), "is-controlled-by-automation", automation, nullptr));
    // The bridge is reachable from every frame of the view, and a message does not
    // tell which frame sent it; so no frame may load anything but the shell's own
    // pages, and the check of the view's address then covers every caller.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    if (wc.transparent) {
        GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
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
    set_icon(window, self->ctx_.icon_png);
    if (wc.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
        gtk_widget_set_app_paintable(window, TRUE);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* impl = static_cast<App::Impl*>(data);
                         impl->window = nullptr;
                         impl->view = nullptr;
                         impl->self->exit(0);
                     }),
                     this);
    // A page that loads anew leaves behind what the one before it held open
    // in the plugins.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event != WEBKIT_LOAD_STARTED) return;
                         for (auto& [name, plugin] : static_cast<App::Impl*>(data)->plugins)
                             if (plugin.page_loading) plugin.page_loading();
                     }),
                     this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         static_cast<App*>(data)->emit("window://focus", nullptr);
                         return FALSE;
                     }),
                     self);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         static_cast<App*>(data)->emit("window://blur", nullptr);
                         return FALSE;
                     }),
                     self);

    // Realised now so that the window has its X id before the page shows it.
    gtk_widget_realize(window);
    // Keep-above alone loses against a focused full-screen game.
    if (wc.always_on_top) platform::keep_above_managed_windows(gtk_widget_get_window(window));
    // A press on the window while another program holds the pointer reaches
    // that program alone; the page is told where it fell, in X pixels of the window.
    platform::watch_presses_held_elsewhere(gtk_widget_get_window(window), [app = self](int x, int y) {
        app->emit("window://press-held-elsewhere", Json{{"x", x}, {"y", y}});
    });
    // The page places the window on its monitor; a change of the screen's size
    // must place it again even while its content stays the same.
    // Connected for as long as the window lives: the screen outlives it.
    g_object_set_data(G_OBJECT(window), "holvane-app", self);
    auto monitors_changed = +[](GdkScreen*, gpointer w) {
        static_cast<App*>(g_object_get_data(G_OBJECT(w), "holvane-app"))->emit("window://monitors-changed", nullptr);
    };
    for (const char* signal : {"monitors-changed", "size-changed"})
        g_signal_connect_object(gtk_widget_get_screen(window), signal, G_CALLBACK(monitors_changed), window,
                                GConnectFlags(0));
    if (wc.visible) gtk_widget_show(window);

    // The page's content-security policy keeps it to its own origin; these rules
    // refuse every other load of the view as well. Without them the policy
    // still holds, so a failure is logged and the start goes on.
    const auto rules_dir =
        std::filesystem::path(g_get_user_cache_dir()) / self->ctx_.identity.identifier / "load-rules";
    if (auto rules = install_load_rules(content.get(), rules_dir, kOrigin); !rules)
        HV_ERROR(kTarget, "{}", rules.error());

    webkit_web_view_load_uri(view, (std::string(kOrigin) + "/" + wc.url).c_str());
    return success();
}

}  // namespace host
