#pragma once
// The web-view application shell: the GTK main loop, the one window `main`
// with its web view, the page-to-shell bridge with its access list, plugins,
// managed state, shell-to-page events and the set-up step. It knows nothing of
// trading.
#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "base/pass_key.h"
#include "host/context.h"
#include "host/invocation.h"
#include "host/json.h"
#include "host/result.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace host {

class App;
class AppBuilder;

// A plugin command: runs on the main thread; answers through inv.reply, now or
// later (for instance from a task of the runtime).
using CommandFn = std::function<void(App&, Invocation&)>;

struct Plugin {
    std::string name;                           // "sql" serves "plugin:sql|..."
    std::map<std::string, CommandFn> commands;  // by command name
    // Commands that read a call's kept values (Invocation::values) themselves;
    // every other command finds them in its args, as sent.
    std::set<std::string> reads_kept_values;
    // Runs while the shell is built, in plugin order; a failure fails the build.
    std::function<Result<void>(App&)> init;
    // Runs on the main thread each time the page of `main` starts to load,
    // the first time included: whatever an earlier page held is abandoned.
    std::function<void()> page_loading;
};

// The program's own commands; returns false when the name is not one of them.
using InvokeHandler = std::function<bool(App&, Invocation&)>;
using SetupFn = std::function<void(App&)>;

std::string demangled_type_name(const std::type_info& t);

class App {
    friend class AppBuilder;

public:
    // Only AppBuilder makes an App.
    explicit App(base::PassKey<AppBuilder>);
    ~App();

    // Managed state registered with AppBuilder::manage; null when not registered.
    template <class T>
    std::shared_ptr<T> state() const {
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // Sends an event to the page's listeners of that name. Safe from any thread.
    void emit(const std::string& event, const Json& payload);

    const AppContext& context() const { return ctx_; }

    // Main thread only.
    GtkWidget* main_window() const;
    WebKitWebView* main_webview() const;
    unsigned long main_xid() const;  // X11 window id of `main`'s toplevel, 0 before realisation

    // Page listeners of shell events (the event plugin). Main thread.
    int add_listener(const std::string& event);
    void remove_listener(const std::string& event, int id);

    // Ends the event loop; run() then returns this code. Safe from any thread.
    void exit(int code);

    // Runs a command as if the page had called it (tests and internal use). Main thread.
    void dispatch(Invocation inv);

    // Private to the host: defined in host/app_impl.h.
    struct Impl;

private:
    AppContext ctx_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
    std::unique_ptr<Impl> impl_;
};

class AppBuilder {
public:
    AppBuilder();
    ~AppBuilder();

    AppBuilder& plugin(Plugin p);

    // Registers one value of type T. A second registration of the same type is a
    // fatal error naming the type.
    template <class T>
    AppBuilder& manage(std::shared_ptr<T> value) {
        auto key = std::type_index(typeid(T));
        if (states_.count(key)) fatal_double_state(demangled_type_name(typeid(T)));
        states_.emplace(key, std::move(value));
        return *this;
    }

    AppBuilder& setup(SetupFn fn);
    AppBuilder& invoke_handler(InvokeHandler fn);

    // Builds the shell (window, web view, plugins). Main thread; gtk_init first.
    Result<std::unique_ptr<App>> build(AppContext ctx);

    // Runs the event loop of a built app until exit() or the window closes.
    static int run(App& app);

private:
    [[noreturn]] static void fatal_double_state(const std::string& type_name);

    std::vector<Plugin> plugins_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
    SetupFn setup_;
    InvokeHandler invoke_;
};

}  // namespace host
