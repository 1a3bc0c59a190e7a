// plugin:opener — only revealing a file in its folder is granted.
#include <gio/gio.h>

#include <filesystem>
#include <memory>

#include "host/args.h"
#include "host/log.h"
#include "host/plugins/core.h"

namespace host::plugins {

Plugin opener_plugin() {
    Plugin p;
    p.name = "opener";
    p.commands["reveal_item_in_dir"] = [](App&, Invocation& inv) {
        auto path = Args(inv).text("path");
        if (!path) return inv.reply.err(path.error());
        std::filesystem::path file(path.value());
        std::error_code ec;
        if (!file.is_absolute() || !std::filesystem::exists(file, ec))
            return inv.reply.err("cannot reveal " + file.string() + ": no such file");
        // The file manager's interface selects the file; without one, open its folder.
        GError* err = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        bool shown = false;
        if (bus) {
            std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(file.c_str(), nullptr, nullptr), &g_free);
            if (!uri) return inv.reply.err("cannot reveal " + file.string() + ": not a valid file name");
            const gchar* uris[] = {uri.get(), nullptr};
            GVariant* r = g_dbus_connection_call_sync(
                bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
            if (r) {
                shown = true;
                g_variant_unref(r);
            }
            if (err) g_clear_error(&err);
            g_object_unref(bus);
        }
        if (!shown) {
            std::unique_ptr<gchar, decltype(&g_free)> dir_uri(
                g_filename_to_uri(file.parent_path().c_str(), nullptr, nullptr), &g_free);
            if (!dir_uri || !g_app_info_launch_default_for_uri(dir_uri.get(), nullptr, &err)) {
                std::string msg = err ? err->message : "unknown error";
                if (err) g_error_free(err);
                return inv.reply.err("cannot reveal " + file.string() + ": " + msg);
            }
        }
        inv.reply.ok(nullptr);
    };
    return p;
}

}  // namespace host::plugins
