#pragma once
// Shared by the tray tests: a session bus of the test's own (the test runs
// itself again under dbus-run-session), method calls answered while the main
// loop runs, a status-notifier watcher standing in for the desktop's tray, and
// the reading and clicking of an exported menu.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/x11/desktop_fixture.h"

namespace session_bus_test {

using desktop_test::pump;
using desktop_test::pump_until;

// Without a bus of our own, start one around this very test.
inline const bool g_on_private_bus = [] {
    if (std::getenv("HV_TRAY_TEST_BUS") || std::getenv("HV_TEST_FOREIGN_WINDOW")) return true;
    setenv("HV_TRAY_TEST_BUS", "1", 1);
    // Resolved now: under dbus-run-session /proc/self/exe would name that program.
    std::vector<std::string> argv = {"dbus-run-session", "--",
                                     std::filesystem::read_symlink("/proc/self/exe").string()};
    std::ifstream cmdline("/proc/self/cmdline");
    std::string arg;
    bool first = true;
    while (std::getline(cmdline, arg, '\0')) {
        if (!first) argv.push_back(arg);
        first = false;
    }
    std::vector<char*> raw;
    raw.reserve(argv.size() + 1);
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execvp(raw[0], raw.data());
    std::fprintf(stderr, "cannot run dbus-run-session\n");
    _exit(127);
}();

// Sets environment variables for one scope and puts the old values back.
class EnvOverride {
public:
    // A null value removes the variable for the scope. The old value is copied before the change,
    // because getenv's pointer may not survive it.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvOverride() {
        // Newest first, so a name set twice ends at its first value: unset, then "1", then "2"
        // saves none and "1", and undoing restores "1" and then unsets.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    // An empty optional means the variable was not set, which differs from set but empty.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ---- the desktop's side: a status-notifier watcher of the test's own ----

inline GDBusConnection* bus() {
    // Opened at the first call and kept for the whole process. It is null if the bus cannot be
    // reached.
    static GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return c;
}

// A method call answered while the main loop runs (the icon's side of the
// bus lives on this thread too).
inline GVariant* call(const std::string& dest, const std::string& path, const char* iface, const char* method,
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
            [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
               GDBusMethodInvocation* inv, gpointer self) {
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

    // In order of registration, with repeats kept; nothing removes an entry.
    std::vector<Item> items;
    bool owned = false;

private:
    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
};

// Returns the value taken out of its variant wrapper, as a reference the caller must release, or
// null when the call failed.
inline GVariant* item_property(const Watcher::Item& item, const char* name) {
    GVariant* reply = call(item.bus_name, item.path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

// For properties of string type only. The marker tells a failed read from an empty string.
inline std::string string_property(const Watcher::Item& item, const char* name) {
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
inline std::vector<MenuEntry> menu_layout(const std::string& bus_name, const std::string& menu_path) {
    std::vector<MenuEntry> out;
    std::string err;
    // Parent 0 is the root, depth -1 asks for the whole tree, and an empty name list asks for all
    // properties.
    GVariant* reply = call(bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &err);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded and
    // an empty list returned.
    EXPECT_NE(reply, nullptr) << err;
    if (!reply) return out;
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    // The root is a triple of id, properties and children, so index 2 holds the children.
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        // Each child is wrapped in a variant of its own and must be unwrapped before its fields
        // can be read.
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        GVariant* props = nullptr;
        g_variant_get_child(child, 0, "i", &id);
        props = g_variant_get_child_value(child, 1);
        // These defaults stand when a property is absent from the reply: empty label, enabled and,
        // below, visible.
        MenuEntry e{id, "", true};
        const gchar* label = nullptr;
        if (g_variant_lookup(props, "label", "&s", &label)) e.label = label;
        gboolean enabled = TRUE;
        if (g_variant_lookup(props, "enabled", "b", &enabled)) e.enabled = enabled;
        gboolean visible = TRUE;
        // Hidden entries stay in the list but are marked, so "Quit" becomes "Quit (hidden)" and no
        // longer equals the plain entry.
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

// An item that ends the program may end it before the menu's answer leaves;
// for such a click the recipient leaving the bus counts as delivered.
inline void click(const std::string& bus_name, const std::string& menu_path, int id, bool ends_program = false) {
    std::string err;
    GVariant* reply = call(bus_name, menu_path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), &err);
    // The D-Bus error name can be searched for because GDBus puts it in the message of a remote
    // error. Other failures still fail the test.
    if (!reply && ends_program && err.find("org.freedesktop.DBus.Error.NoReply") != std::string::npos) return;
    ASSERT_NE(reply, nullptr) << err;
    g_variant_unref(reply);
}

}  // namespace session_bus_test
