// The bare engine the start-up, memory and idle benchmarks compare against: one
// GTK window with one WebKit view showing the program's own built page, served
// from its folder through a custom scheme, with nothing else of the program (no
// bridge, no database, no price service, no key hook).
//
//   bare_engine <folder of the built page> [width height] [--no-acceleration]
//
// With --no-acceleration the view's hardware acceleration policy is "never", as
// the program sets it; without, the engine's default.
//
// Prints one line "drawn <epoch ms>" when the page's load event has fired (the
// page's scripts have run; its frame follows), then keeps running until killed,
// so that its processes can be measured at rest.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_root;

double epoch_ms() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) * 1000.0 + static_cast<double>(tv.tv_usec) / 1000.0;
}

const char* mime_of(const std::string& path) {
    auto ends = [&](const char* suffix) {
        const std::string s(suffix);
        return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".html")) return "text/html";
    if (ends(".js")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    if (path.find("..") != std::string::npos) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "no such file");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    gchar* bytes = nullptr;
    gsize size = 0;
    GError* err = nullptr;
    const std::string file = g_root + path;
    if (!g_file_get_contents(file.c_str(), &bytes, &size, &err)) {
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime_of(path));
    g_object_unref(stream);
}

void on_drawn(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    std::printf("drawn %.3f\n", epoch_ms());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder of the built page> [width height]\n", argv[0]);
        return 2;
    }
    bool no_acceleration = false;
    for (int i = argc - 1; i >= 2; --i) {
        if (std::string(argv[i]) != "--no-acceleration") continue;
        no_acceleration = true;
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
    }
    g_root = argv[1];
    const int width = argc >= 4 ? std::atoi(argv[2]) : 420;
    const int height = argc >= 4 ? std::atoi(argv[3]) : 40;
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_drawn), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "bare");
    WebKitUserScript* script = webkit_user_script_new(
        "addEventListener('load', () => window.webkit.messageHandlers.bare.postMessage('drawn'));",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    if (no_acceleration)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
