// The built-in configuration: the window `main`, the access list in resolved
// form, and the HTTP scope that follows the price service's base address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "config/app_context.h"
#include "host/access.h"

using hol_vane_lib::config::build_app_context;
using hol_vane_lib::config::http_scope_pattern;

namespace {

// Builds the application context from two empty arguments and compares it with fixed expectations.
// Each test calls context() for a fresh copy, so nothing carries over between them in the context
// itself. Grants hang under a command key and may carry a number, which is looked up in a separate
// scopes map; check_access reads the same list. The last test also sets an environment variable
// that the builder reads on each call. That variable belongs to the whole process, so the test
// clears it before and after its work.
host::AppContext context() { return build_app_context({}, {}); }

TEST(AppContext, IdentityAndWindow) {
    auto ctx = context();
    EXPECT_EQ(ctx.identity.version, "1.1.1");
    EXPECT_EQ(ctx.identity.product_name, "Holvane");
    EXPECT_EQ(ctx.identity.identifier, "com.holvane.app");
    ASSERT_EQ(ctx.windows.size(), 1u);
    const auto& w = ctx.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.width, 240);
    EXPECT_EQ(w.height, 26);
    EXPECT_FALSE(w.resizable);
    EXPECT_FALSE(w.focus);
    EXPECT_TRUE(w.transparent);
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.always_on_top);
    EXPECT_TRUE(w.skip_taskbar);
    EXPECT_FALSE(w.shadow);
    EXPECT_TRUE(ctx.plugins.http_scope_redirects);
    EXPECT_FALSE(ctx.csp);
}

TEST(AppContext, AccessListHoldsTheResolvedGrants) {
    auto ctx = context();
    const auto& acl = ctx.access;
    EXPECT_EQ(acl.commands.size(), 116u);
    std::map<std::string, int> per_plugin;
    for (const auto& [key, grants] : acl.commands) {
        // The prefix before the plugin name is 7 characters long, so for "plugin:http|fetch" the
        // bar sits at index 11 and substr(7, 4) gives "http".
        per_plugin[key.substr(7, key.find('|') - 7)]++;
        bool twice = key == "plugin:window|current_monitor" || key == "plugin:window|primary_monitor";
        EXPECT_EQ(grants.size(), twice ? 2u : 1u) << key;
        for (const auto& g : grants) {
            EXPECT_EQ(g.context, "local");
            EXPECT_EQ(g.windows, std::vector<std::string>{"main"});
        }
    }
    // These counts add up to the 116 commands checked above. They count keys, not grants, so the
    // two window commands granted twice still count once each. A new command needs both numbers
    // raised.
    const std::map<std::string, int> expected = {
        {"app", 8}, {"event", 4}, {"http", 5},      {"image", 5}, {"log", 1},   {"menu", 22},   {"opener", 1},
        {"os", 7},  {"path", 8},  {"resources", 1}, {"sql", 4},   {"tray", 12}, {"webview", 4}, {"window", 34}};
    EXPECT_EQ(per_plugin, expected);

    const std::pair<const char*, int> scopes[] = {{"plugin:http|fetch", 1},
                                                  {"plugin:http|fetch_cancel", 2},
                                                  {"plugin:http|fetch_send", 3},
                                                  {"plugin:http|fetch_read_body", 4},
                                                  {"plugin:http|fetch_cancel_body", 5}};
    for (auto [key, n] : scopes) {
        // This must be an ASSERT: the next line dereferences the optional, which is undefined when
        // it is empty.
        ASSERT_TRUE(acl.commands.at(key)[0].scope.has_value()) << key;
        EXPECT_EQ(*acl.commands.at(key)[0].scope, n) << key;
        ASSERT_EQ(acl.scopes.at(n).allow.size(), 1u);
        EXPECT_TRUE(acl.scopes.at(n).deny.empty());
    }
    EXPECT_FALSE(acl.commands.at("plugin:sql|execute")[0].scope.has_value());
}

TEST(AppContext, AccessChecks) {
    auto ctx = context();
    const host::CallSource page{"main", true};
    // The first four are granted and the next four are not. "plugin:Window|show" differs from a
    // granted key by one capital letter, so matching is case-sensitive. The last two change one
    // half of the source at a time, which shows that both the label and the flag must fit.
    struct Case {
        const char* key;
        host::CallSource source;
        bool allowed;
    } cases[] = {
        {"plugin:window|show", page, true},
        {"plugin:window|set_ignore_cursor_events", page, true},
        {"plugin:sql|execute", page, true},
        {"plugin:app|version", page, true},
        {"plugin:window|set_position", page, false},
        {"plugin:window|set_size", page, false},
        {"plugin:opener|open_url", page, false},
        {"plugin:os|hostname", page, false},
        {"plugin:Window|show", page, false},
        {"plugin:window|show", {"other", true}, false},
        {"plugin:window|show", {"main", false}, false},
    };
    for (const auto& c : cases) {
        auto r = host::check_access(ctx.access, c.key, c.source);
        EXPECT_EQ(r.ok(), c.allowed) << c.key << " from " << c.source.window_label;
        if (!r.ok()) {
            EXPECT_NE(r.error().find(c.key), std::string::npos) << r.error();
        }
    }
}

// A key needs the prefix, a name before the bar and a command after it; leaving any of these empty
// or out makes it an ordinary command name.
TEST(AppContext, PluginKeys) {
    EXPECT_TRUE(host::is_plugin_key("plugin:sql|load"));
    EXPECT_FALSE(host::is_plugin_key("place_window"));
    EXPECT_FALSE(host::is_plugin_key("plugin:|load"));
    EXPECT_FALSE(host::is_plugin_key("plugin:sql|"));
    EXPECT_FALSE(host::is_plugin_key("plugin:sql"));
}

TEST(AppContext, HttpScopeFollowsTheBaseAddress) {
    EXPECT_EQ(http_scope_pattern("https://api.uexcorp.space/2.0"), "https://api.uexcorp.space/*");
    EXPECT_EQ(http_scope_pattern("https://127.0.0.1:8443/2.0"), "https://127.0.0.1:8443/*");
    for (const auto& [base, pattern] : std::vector<std::pair<std::string, std::string>>{
             {"https://Api.Example.org", "https://Api.Example.org/*"},
             {"https://[::1]:9443/2.0", "https://[::1]:9443/*"},
             {"https://host:443?x=1", "https://host:443/*"},
             // Nothing but a host and a port: no user, no empty port, no other scheme.
             {"https://user@evil.example/2.0", "https://invalid.invalid/*"},
             {"https://host:/2.0", "https://invalid.invalid/*"},
             {"https:///2.0", "https://invalid.invalid/*"},
             {"https://ho st/2.0", "https://invalid.invalid/*"},
             {"http://127.0.0.1:8443/2.0", "https://invalid.invalid/*"},
         })
        EXPECT_EQ(http_scope_pattern(base), pattern) << base;

    // A value inherited from the shell that started the tests would otherwise decide this first
    // check.
    unsetenv("HOLVANE_UEX_BASE");
    EXPECT_EQ(hol_vane_lib::config::uex_base_address(), "https://api.uexcorp.space/2.0");
    // The trailing slash is dropped, so paths can be appended in one way.
    setenv("HOLVANE_UEX_BASE", "https://127.0.0.1:9443/2.0/", 1);
    EXPECT_EQ(hol_vane_lib::config::uex_base_address(), "https://127.0.0.1:9443/2.0");
    EXPECT_EQ(context().access.scopes.at(1).allow[0].url, "https://127.0.0.1:9443/*");
    // Plain http never replaces the built-in address.
    setenv("HOLVANE_UEX_BASE", "http://127.0.0.1:9080/2.0", 1);
    EXPECT_EQ(hol_vane_lib::config::uex_base_address(), "https://api.uexcorp.space/2.0");
    unsetenv("HOLVANE_UEX_BASE");
}

}  // namespace
