// The tray icon on a session bus of the test's own: the menu the desktop's
// tray would read, its items activated over the bus, and the cases without a
// bus or without a tray on it. Runs itself again under dbus-run-session.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "src/tray.h"
#include "tests/x11/desktop_fixture.h"

using namespace desktop_test;
using host::log::Level;
namespace tray = hol_vane_lib::tray;

namespace {

// Without a bus of our own, start one around this very test.
const bool g_on_private_bus = [] {
    if (std::getenv("HV_TRAY_TEST_BUS") || std::getenv("HV_TEST_FOREIGN_WINDOW")) return true;
    setenv("HV_TRAY_TEST_BUS", "1", 1);
    // Resolved now: under dbus-run-session /proc/self/exe would name that program.
    std::vector<std::string> argv = {"dbus-run-session", "--", std::filesystem::read_symlink("/proc/self/exe").string()};
    std::ifstream cmdline("/proc/self/cmdline");
    std::string arg;
    bool first = true;
    while (std::getline(cmdline, arg, '\0')) {
        if (!first) argv.push_back(arg);
        first = false;
    }
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execvp(raw[0], raw.data());
    std::fprintf(stderr, "cannot run dbus-run-session\n");
    _exit(127);
}();

constexpr const char* kTray = "hol_vane_lib::tray";

struct Recorded {
    std::vector<std::pair<std::string, host::Json>> emitted;
    std::vector<int> exits;
};

tray::TrayActions recording(Recorded& r) {
    return {[&r](const std::string& e, const host::Json& p) { r.emitted.emplace_back(e, p); },
            [&r](int code) { r.exits.push_back(code); }};
}

std::vector<std::pair<Level, std::string>> tray_lines() {
    std::vector<std::pair<Level, std::string>> out;
    for (auto& r : take_records(kTray)) out.emplace_back(r.level, r.message);
    return out;
}

class Tray : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(start_toolkit()) << "no X server: set DISPLAY";
        capture_log();
    }
    void SetUp() override { take_records(kTray); }
};

TEST_F(Tray, MenuHandler) {
    struct Case {
        const char* id;
        std::vector<std::pair<Level, std::string>> lines;
        bool emits;
        bool exits;
    };
    const Case cases[] = {
        {"quit", {{Level::Info, "[tray] quit clicked, exiting"}}, false, true},
        {"show-panel", {{Level::Info, "[tray] show panel clicked"}}, true, false},
        {"Quit", {{Level::Warn, "[tray] unknown menu item Quit"}}, false, false},
        {"show_panel", {{Level::Warn, "[tray] unknown menu item show_panel"}}, false, false},
        {"", {{Level::Warn, "[tray] unknown menu item "}}, false, false},
    };
    for (const auto& c : cases) {
        Recorded r;
        tray::on_tray_menu_event(recording(r), c.id);
        EXPECT_EQ(tray_lines(), c.lines) << c.id;
        ASSERT_EQ(r.emitted.size(), c.emits ? 1u : 0u) << c.id;
        if (c.emits) {
            EXPECT_EQ(r.emitted[0].first, "tray://show-panel");
            EXPECT_TRUE(r.emitted[0].second.is_null());
        }
        EXPECT_EQ(r.exits, c.exits ? std::vector<int>{0} : std::vector<int>{}) << c.id;
    }
}

TEST_F(Tray, EmitFailureIsLogged) {
    tray::TrayActions failing{[](const std::string&, const host::Json&) { throw std::runtime_error("no page"); },
                              [](int) {}};
    tray::emit_show_panel(failing);
    EXPECT_EQ(tray_lines(), (std::vector<std::pair<Level, std::string>>{
                                {Level::Error, "[tray] cannot emit tray://show-panel: no page"}}));
}

// Sets environment variables for one scope and puts the old values back.
class EnvOverride {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvOverride() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Tray, WithoutABusCreateFailsWithTheReason) {
    auto empty_runtime = std::filesystem::temp_directory_path() / ("hv-tray-nobus-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty_runtime);
    Recorded r;
    {
        EnvOverride env;
        env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
        env.set("XDG_RUNTIME_DIR", empty_runtime.c_str());
        auto created = tray::create_tray({1, 2, 3}, "com.holvane.test", recording(r));
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error(), "no session bus: DBUS_SESSION_BUS_ADDRESS is not set");
        env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        created = tray::create_tray({1, 2, 3}, "com.holvane.test", recording(r));
        ASSERT_FALSE(created);
        EXPECT_NE(created.error().find("cannot connect to the session bus: "), std::string::npos) << created.error();
    }
    EXPECT_TRUE(tray_lines().empty()) << "nothing created, nothing claimed";
    EXPECT_TRUE(std::filesystem::is_empty(empty_runtime)) << "no picture written for an icon that is not built";
    std::filesystem::remove_all(empty_runtime);
}

// ---- the desktop's side: a status-notifier watcher of the test's own ----

GDBusConnection* bus() {
    static GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return c;
}

// A method call answered while the main loop runs (the icon's side of the
// bus lives on this thread too).
GVariant* call(const std::string& dest, const std::string& path, const char* iface, const char* method,
               GVariant* params, std::string* error = nullptr) {
    struct Pending {
        bool done = false;
        GVariant* reply = nullptr;
        std::string error;
    } p;
    g_dbus_connection_call(
        bus(), dest.c_str(), path.c_str(), iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            GError* e = nullptr;
            p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &e);
            if (e) {
                p->error = e->message;
                g_error_free(e);
            }
            p->done = true;
        },
        &p);
    pump_until([&] { return p.done; });
    if (error) *error = p.error;
    return p.reply;
}

class Watcher {
public:
    struct Item {
        std::string bus_name;
        std::string path;
    };

    Watcher() {
        static const char* xml =
            "<node><interface name='org.kde.StatusNotifierWatcher'>"
            "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
            "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
            "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
            "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
            "<property name='ProtocolVersion' type='i' access='read'/>"
            "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
            "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
            "<signal name='StatusNotifierHostRegistered'/>"
            "</interface></node>";
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
                auto* w = static_cast<Watcher*>(self);
                if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
                    const gchar* service = nullptr;
                    g_variant_get(params, "(&s)", &service);
                    std::string s = service;
                    if (!s.empty() && s[0] == '/')
                        w->items.push_back({sender, s});
                    else
                        w->items.push_back({s, "/StatusNotifierItem"});
                }
                g_dbus_method_invocation_return_value(inv, nullptr);
            },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
               gpointer self) -> GVariant* {
                auto* w = static_cast<Watcher*>(self);
                if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
                if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
                GVariantBuilder b;
                g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
                for (auto& i : w->items) g_variant_builder_add(&b, "s", (i.bus_name + i.path).c_str());
                return g_variant_builder_end(&b);
            },
            nullptr,
            {}};
        registration_ = g_dbus_connection_register_object(bus(), "/StatusNotifierWatcher", info_->interfaces[0],
                                                          &vtable, this, nullptr, nullptr);
        owner_ = g_bus_own_name_on_connection(
            bus(), "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<Watcher*>(self)->owned = true; }, nullptr,
            this, nullptr);
        pump_until([&] { return owned; });
    }
    ~Watcher() {
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus(), registration_);
        g_dbus_node_info_unref(info_);
        pump();
    }

    std::vector<Item> items;
    bool owned = false;

private:
    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
};

GVariant* item_property(const Watcher::Item& item, const char* name) {
    GVariant* reply = call(item.bus_name, item.path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

std::string string_property(const Watcher::Item& item, const char* name) {
    GVariant* v = item_property(item, name);
    if (!v) return "<missing>";
    std::string s = g_variant_get_string(v, nullptr);
    g_variant_unref(v);
    return s;
}

struct MenuEntry {
    int id;
    std::string label;
    bool enabled;
    bool operator==(const MenuEntry&) const = default;
};

// The top level of the exported menu, as a tray host reads it.
std::vector<MenuEntry> menu_layout(const std::string& bus_name, const std::string& menu_path) {
    std::vector<MenuEntry> out;
    std::string err;
    GVariant* reply = call(bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &err);
    EXPECT_NE(reply, nullptr) << err;
    if (!reply) return out;
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        GVariant* props = nullptr;
        g_variant_get_child(child, 0, "i", &id);
        props = g_variant_get_child_value(child, 1);
        MenuEntry e{id, "", true};
        const gchar* label = nullptr;
        if (g_variant_lookup(props, "label", "&s", &label)) e.label = label;
        gboolean enabled = TRUE;
        if (g_variant_lookup(props, "enabled", "b", &enabled)) e.enabled = enabled;
        gboolean visible = TRUE;
        if (g_variant_lookup(props, "visible", "b", &visible) && !visible) e.label += " (hidden)";
        out.push_back(e);
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return out;
}

void click(const std::string& bus_name, const std::string& menu_path, int id) {
    std::string err;
    GVariant* reply = call(bus_name, menu_path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), &err);
    ASSERT_NE(reply, nullptr) << err;
    g_variant_unref(reply);
}

std::vector<unsigned char> program_icon() {
    const auto source_root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream in(source_root / "config/icons/icon-32.png", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Tray, OnTheSessionBus) {
    ASSERT_NE(bus(), nullptr);
    auto runtime = std::filesystem::temp_directory_path() / ("hv-tray-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    EnvOverride env;
    env.set("XDG_RUNTIME_DIR", runtime.c_str());

    // No tray on the bus yet: the icon is built all the same, and says so.
    const auto icon = program_icon();
    ASSERT_FALSE(icon.empty());
    Recorded r;
    auto created = tray::create_tray(icon, "com.holvane.test", recording(r));
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(tray_lines(), (std::vector<std::pair<Level, std::string>>{
                                {Level::Warn, "[tray] no status-notifier host on the session bus yet, the icon shows when one starts"},
                                {Level::Info, "[tray] icon created"}}));

    // A tray that starts later receives the icon.
    Watcher watcher;
    ASSERT_TRUE(pump_until([&] { return !watcher.items.empty(); })) << "the icon never registered";
    const auto item = watcher.items.back();
    EXPECT_EQ(string_property(item, "Id"), "main");
    EXPECT_EQ(string_property(item, "Title"), "Holvane");

    const std::string icon_name = string_property(item, "IconName");
    const std::string theme_path = string_property(item, "IconThemePath");
    std::ifstream picture(theme_path + "/" + icon_name + ".png", std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(picture), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, icon) << "the picture at " << theme_path << "/" << icon_name;
    EXPECT_EQ(std::filesystem::path(theme_path).parent_path(), runtime);
    EXPECT_EQ(std::filesystem::status(theme_path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    GVariant* menu_prop = item_property(item, "Menu");
    ASSERT_NE(menu_prop, nullptr);
    const std::string menu_path = g_variant_get_string(menu_prop, nullptr);
    g_variant_unref(menu_prop);

    auto entries = menu_layout(item.bus_name, menu_path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "Показать панель");
    EXPECT_EQ(entries[1].label, "Выход");
    EXPECT_TRUE(entries[0].enabled && entries[1].enabled);

    click(item.bus_name, menu_path, entries[0].id);
    ASSERT_TRUE(pump_until([&] { return !r.emitted.empty(); })) << "show-panel was not delivered";
    EXPECT_EQ(r.emitted[0].first, "tray://show-panel");
    EXPECT_TRUE(r.emitted[0].second.is_null());
    EXPECT_TRUE(r.exits.empty());

    click(item.bus_name, menu_path, entries[1].id);
    ASSERT_TRUE(pump_until([&] { return !r.exits.empty(); })) << "quit was not delivered";
    EXPECT_EQ(r.exits, std::vector<int>{0});
    EXPECT_EQ(r.emitted.size(), 1u);
    EXPECT_EQ(tray_lines(), (std::vector<std::pair<Level, std::string>>{
                                {Level::Info, "[tray] show panel clicked"},
                                {Level::Info, "[tray] quit clicked, exiting"}}));

    // Without a picture the icon is blank and the menu works the same.
    Recorded blank;
    const auto registered = watcher.items.size();
    created = tray::create_tray({}, "com.holvane.test", recording(blank));
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(tray_lines(), (std::vector<std::pair<Level, std::string>>{
                                {Level::Warn, "[tray] the app has no default icon, the tray icon will be blank"},
                                {Level::Info, "[tray] icon created"}}));
    ASSERT_TRUE(pump_until([&] { return watcher.items.size() > registered; }));
    const auto blank_item = watcher.items.back();
    EXPECT_EQ(string_property(blank_item, "IconName"), "");
    GVariant* blank_menu = item_property(blank_item, "Menu");
    ASSERT_NE(blank_menu, nullptr);
    const std::string blank_path = g_variant_get_string(blank_menu, nullptr);
    g_variant_unref(blank_menu);
    auto blank_entries = menu_layout(blank_item.bus_name, blank_path);
    ASSERT_EQ(blank_entries.size(), 2u);
    click(blank_item.bus_name, blank_path, blank_entries[0].id);
    EXPECT_TRUE(pump_until([&] { return blank.emitted.size() == 1; }));

    std::filesystem::remove_all(runtime);
}

}  // namespace
