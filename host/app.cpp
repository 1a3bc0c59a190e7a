// The shell's application object and its builder. The inside of App is split
// by concern over the app_*.cpp files (see app_impl.h).
#include "host/app.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "host/app_impl.h"
#include "host/main_thread.h"
#include "platform/gdk_window.h"

namespace host {

std::string demangled_type_name(const std::type_info& t) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence the free deleter. If it fails, the
    // mangled name is returned instead.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(t.name());
}

// Impl gets its back pointer here because the bridge's message handler goes through it to reach
// dispatch.
App::App(base::PassKey<AppBuilder>) : impl_(std::make_unique<Impl>()) { impl_->self = this; }

// Defaulted in this file because destroying the unique_ptr needs the complete Impl type, which
// app.h only declares.
App::~App() = default;

GtkWidget* App::main_window() const { return impl_->window; }
WebKitWebView* App::main_webview() const { return impl_->view; }

unsigned long App::main_xid() const {
    if (!impl_->window) return 0;
    return platform::x11_window_id(gtk_widget_get_window(impl_->window));
}

void App::exit(int code) {
    {
        std::lock_guard lock(impl_->exit_mu);
        // The first call wins: after exit(0), a later exit(3) changes nothing and run() still
        // returns 0.
        if (impl_->exiting) return;
        impl_->exiting = true;
        impl_->exit_code = code;
    }
    // The quit is posted because exit() may be called from any thread, while GTK's loop is driven
    // from the main one.
    run_on_main([] { gtk_main_quit(); });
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

// manage() depends on this not returning: emplace would otherwise silently keep the first value
// and drop the second.
void AppBuilder::fatal_double_state(const std::string& type_name) {
    std::fprintf(stderr, "state for type '%s' is already being managed\n", type_name.c_str());
    std::fflush(stderr);
    std::abort();
}

Result<std::unique_ptr<App>> AppBuilder::build(AppContext ctx) {
    mark_main_thread();
    auto app = std::make_unique<App>(base::PassKey<AppBuilder>{});
    app->ctx_ = std::move(ctx);
    // Context and managed state move in before the plugins start, so an init function can already
    // use context() and state<T>(). The moves also empty the builder, which therefore serves for
    // one build.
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
        // A plugin is registered only after its init succeeded. A later plugin of the same name
        // replaces the earlier one.
        impl.plugins[name] = std::move(p);
    }

    if (app->ctx_.windows.empty()) return error("no window configured");
    const WindowConfig& wc = app->ctx_.windows.front();

    impl.web_context.reset(webkit_web_context_new());
    // The scheme and the bridge come before build_window, which starts loading the page: the page
    // is served over that scheme and needs the signing script at document start.
    impl.register_scheme(impl.web_context.get());
    if (auto r = impl.register_bridge(); !r) return error(r.error());
    if (auto r = impl.build_window(wc); !r) return error(r.error());
    return app;
}

int AppBuilder::run(App& app) {
    auto& impl = *app.impl_;
    if (impl.setup && !impl.setup_done) {
        // Set before posting, so a second run() does not queue the set-up step again.
        impl.setup_done = true;
        // The set-up step runs once the loop is running.
        run_on_main([&app] { app.impl_->setup(app); });
    }
    {
        std::lock_guard lock(impl.exit_mu);
        // An exit() made before the loop starts, for instance from a plugin's init, ends here
        // without entering gtk_main. The lock is released before the loop, since exit() takes the
        // same mutex and would otherwise block.
        if (impl.exiting) return impl.exit_code;
    }
    gtk_main();
    std::lock_guard lock(impl.exit_mu);
    // When the loop ends without exit(), this is still the initial 0.
    return impl.exit_code;
}

}  // namespace host
