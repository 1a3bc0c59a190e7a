#include "src/lib.h"

#include <malloc.h>
#include <sys/stat.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "config/app_context.h"
#include "config/embedded.h"
#include "host/args.h"
#include "host/automation.h"
#include "host/curl_library.h"
#include "host/log.h"
#include "host/plugins/core.h"
#include "host/plugins/http.h"
#include "host/plugins/sql.h"
#include "host/single_instance.h"
#include "host/tasks.h"
#include "platform/dirs.h"
#include "platform/x11_init.h"
#include "src/backup.h"
#include "src/cursor_watch.h"
#include "src/focus.h"
#include "src/held_keys.h"
#include "src/input_hook/input_hook.h"
#include "src/logging/logging.h"
#include "src/panic.h"
#include "src/place.h"
#include "src/tray.h"

namespace hol_vane_lib {

namespace {

constexpr const char* kTarget = "hol_vane_lib";
constexpr std::size_t kConfigStack = std::size_t{8} * 1024 * 1024;

std::vector<std::string> g_argv;

// Once the page has loaded, its start (the database, the cached data, the
// replies of the reads) is over within a moment: what the shell's heaps freed
// by then goes back to the system, which the heaps would otherwise keep for
// good.
constexpr guint kTrimAfterLoadMs = 1000;

void after_load(WebKitWebView* view) {
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         // The page asks for prices only after its start; libcurl is
                         // opened meanwhile, off the main thread.
                         host::curl_library::preload();
                         g_timeout_add_full(
                             G_PRIORITY_LOW, kTrimAfterLoadMs,
                             +[](gpointer) -> gboolean {
                                 ::malloc_trim(0);
                                 return G_SOURCE_REMOVE;
                             },
                             nullptr, nullptr);
                     }),
                     nullptr);
}

void setup_app(host::App& app) {
    logging::report_portable_log();
    if (WebKitWebView* view = app.main_webview()) after_load(view);
    if (auto r = tray::create_tray(app); !r) HV_ERROR(kTarget, "[tray] cannot create the tray icon: {}", r.error());
    cursor_watch::start_cursor_watch();
}

void on_second_instance(host::App& app, const std::vector<std::string>& /*args*/, const std::string& /*cwd*/) {
    HV_INFO(kTarget, "[single-instance] a second start asked for the panel");
    tray::emit_show_panel(app);
}

std::string state_missing(const std::string& cmd, const char* type_name) {
    return fmt::format(
        "state not managed for field `state` on command `{}`. You must call `.manage()` before using "
        "this command ({})",
        cmd, type_name);
}

void answer_void(host::Invocation& inv, const base::Result<void>& r) {
    if (r)
        inv.reply.ok(nullptr);
    else
        inv.reply.err(r.error());
}

}  // namespace

bool invoke_handler(host::App& app, host::Invocation& inv) {
    const std::string& cmd = inv.cmd;
    const host::Args args(inv);

    if (cmd == "backup_db") {
        auto reply = inv.reply;
        host::tasks().spawn(reply, [&app, reply] {
            auto r = backup::backup_database(app);
            if (!r)
                reply.err(r.error());
            else if (r.value())
                reply.ok(*r.value());
            else
                reply.ok(nullptr);
        });
        return true;
    }
    if (cmd == "backup_runs") {
        auto reply = inv.reply;
        host::tasks().spawn(reply, [&app, reply] {
            auto r = backup::backups_journal(app);
            if (!r) return reply.err(r.error());
            reply.ok(host::Json{{"folder", r.value().folder.string()}, {"runs", r.value().most_runs}});
        });
        return true;
    }
    if (cmd == "place_window") {
        if (!app.main_window()) return inv.reply.err("window not found"), true;
        int v[4];
        const char* names[4] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i) {
            auto a = args.int32(names[i]);
            if (!a) return inv.reply.err(a.error()), true;
            v[i] = a.value();
        }
        answer_void(inv, place::place_window(app, v[0], v[1], v[2], v[3]));
        return true;
    }
    if (cmd == "set_log_level") {
        auto level = args.text("level");
        if (!level) return inv.reply.err(level.error()), true;
        answer_void(inv, logging::set_log_level(level.value()));
        return true;
    }
    if (cmd == "take_foreground") {
        if (!app.main_window()) return inv.reply.err("window not found"), true;
        focus::take_foreground(app, [reply = inv.reply](bool taken) { reply.ok(taken); });
        return true;
    }
    if (cmd == "set_trigger_keys") {
        auto controller = app.state<input_hook::HookController>();
        if (!controller) return inv.reply.err(state_missing(cmd, "HookController")), true;
        std::string keys[3];
        const char* names[3] = {"panel", "depart", "arrive"};
        for (int i = 0; i < 3; ++i) {
            auto a = args.text(names[i]);
            if (!a) return inv.reply.err(a.error()), true;
            keys[i] = a.value();
        }
        auto r = input_hook::set_trigger_keys(app, *controller, keys[0], keys[1], keys[2]);
        if (r)
            inv.reply.ok(std::move(r).value());
        else
            inv.reply.err(r.error());
        return true;
    }
    if (cmd == "restore_foreground") {
        auto state = app.state<focus::ForegroundState>();
        if (!state) return inv.reply.err(state_missing(cmd, "ForegroundState")), true;
        focus::restore_foreground(*state, [reply = inv.reply](bool restored) { reply.ok(restored); });
        return true;
    }
    if (cmd == "remember_foreground") {
        auto state = app.state<focus::ForegroundState>();
        if (!state) return inv.reply.err(state_missing(cmd, "ForegroundState")), true;
        auto quiet = args.optional_boolean("quiet");
        if (!quiet) return inv.reply.err(quiet.error()), true;
        focus::remember_foreground(*state, quiet.value().value_or(false));
        inv.reply.ok(nullptr);
        return true;
    }
    if (cmd == "panel_is_foreground") {
        if (!app.main_window()) return inv.reply.err("window not found"), true;
        inv.reply.ok(focus::panel_is_foreground(app));
        return true;
    }
    return false;
}

void run_app() {
    // The shell's workers allocate little but sometimes much at once (a select's
    // reply, a price answer, a CA bundle parsed for a transfer): two heaps serve
    // every thread, so that the process does not keep a heap of its own for each
    // worker that once held such a buffer.
    ::mallopt(M_ARENA_MAX, 2);
    // 1. The panic hook comes first, so that every later panic passes through it.
    install_panic_hook(&logging::panic_hook);
    // Everything the program writes (the database and its journal files, the
    // copies, the log, the folders for them) is the player's own: nobody else
    // on the machine may read his trades and notes. Set before any file is made.
    ::umask(077);
    // A panic in a task of the runtime is a panic too; the runtime has already
    // answered the page call the task belonged to.
    host::set_task_failure_hook(&report_if_panic);
    std::set_terminate([] {
        report_current_exception("main thread");
        std::fflush(nullptr);
        std::_Exit(101);
    });

    platform::init_x11_threads();
    // The overlay lives on X11; under Wayland it runs through XWayland.
    gdk_set_allowed_backends("x11");
    // Without a display the shell cannot be built: a failed build, like any other.
    if (!gtk_init_check(nullptr, nullptr))
        panic("error while building the application: cannot open the X display (is DISPLAY set?)");
    // GDK put its own X error handler in place, which ends the process; ours reports instead.
    platform::install_x11_error_handlers();
    platform::set_x_error_reporter([](const std::string& line) { HV_WARN("platform::x11", "{}", line); });

    // 2-5. The builder: plugins in order, managed state, set-up step, dispatcher.
    host::AppBuilder builder;
    builder.plugin(host::single_instance_plugin(on_second_instance, g_argv)).plugin(logging::build_log_plugin());
    builder.plugin(host::sql_plugin(platform::config_dir("com.holvane.app")))
        .plugin(host::http_plugin())
        .plugin(host::plugins::os_plugin())
        .plugin(host::plugins::opener_plugin())
        .plugin(host::plugins::app_plugin())
        .plugin(host::plugins::event_plugin())
        .plugin(host::plugins::window_plugin())
        .plugin(host::plugins::path_plugin());
    builder.manage(std::make_shared<focus::ForegroundState>());
    builder.manage(std::make_shared<input_hook::HookController>());
    builder.setup(setup_app).invoke_handler(invoke_handler);

    // 6. The configuration, built on its own thread with an 8 MiB stack.
    // A panic there passes the panic hook on that thread, like every other; the
    // configuration then stays empty.
    std::optional<host::AppContext> ctx;
    auto config_thread = spawn_named("build-config", kConfigStack,
                                     [&] { ctx = config::build_app_context(embedded_assets(), embedded_icon_png()); });
    if (!config_thread) panic("unable to create thread with 8MiB stack");
    config_thread.value().join();
    if (!ctx) {
        std::fprintf(stderr, "creating the application configuration panicked\n");
        std::_Exit(101);
    }

    // 7. The shell itself.
    auto app = builder.build(std::move(*ctx));
    if (!app) panic("error while building the application: " + app.error());
    if (GtkWidget* window = app.value()->main_window()) held_keys::filter_held_keys(window);

    // 8. The event loop ends the process.
    int code = host::AppBuilder::run(*app.value());
    std::fflush(nullptr);
    std::_Exit(code);
}

// Copies the strings, program name included, so later changes to argv have no effect.
void set_args(int argc, char** argv) { g_argv.assign(argv, argv + argc); }

}  // namespace hol_vane_lib
