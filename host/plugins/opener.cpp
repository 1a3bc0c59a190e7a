// plugin:opener — only revealing a file in its folder is granted.
#include <gio/gio.h>

#include <filesystem>
#include <memory>

#include "base/glib_handles.h"
#include "base/gobject_ptr.h"
#include "host/args.h"
#include "host/log.h"
#include "host/plugins/core.h"

namespace host::plugins {

// Answers one command that shows a file to the user. The path is checked first, then a file
// manager on the session bus is asked to select the file. If there is no bus or that call fails,
// the default handler opens the parent folder instead. The command answers with an error only when
// the path is refused, cannot become a URI, or the fallback fails too.
Plugin opener_plugin() {
    Plugin p;
    p.name = "opener";
    p.commands["reveal_item_in_dir"] = [](App&, Invocation& inv) {
        auto path = Args(inv).text("path");
        if (!path) return inv.reply.err(path.error());
        std::filesystem::path file(path.value());
        std::error_code ec;
        // The error_code overload makes a failed lookup count as a missing file instead of
        // throwing. A relative path is refused because g_filename_to_uri takes only absolute ones.
        if (!file.is_absolute() || !std::filesystem::exists(file, ec))
            return inv.reply.err("cannot reveal " + file.string() + ": no such file");
        // The file manager's interface selects the file; without one, open its folder.
        base::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        bool shown = false;
        if (bus) {
            base::GCharHandle uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
            if (!uri) return inv.reply.err("cannot reveal " + file.string() + ": not a valid file name");
            const gchar* uris[] = {uri.get(), nullptr};
            GError* raw = nullptr;
            // The call blocks for at most 3000 milliseconds. It takes over the floating argument
            // tuple, so nothing here frees it.
            base::GVariantHandle r(g_dbus_connection_call_sync(
                bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &raw));
            base::GErrorHandle ignored(raw);  // without a file manager on the bus, the folder is opened below
            shown = r != nullptr;
        }
        if (!shown) {
            // For /home/a/b.txt this is the URI of /home/a, so the file itself is not selected.
            base::GCharHandle dir_uri(g_filename_to_uri(file.parent_path().c_str(), nullptr, nullptr));
            GError* raw = nullptr;
            const bool launched = dir_uri && g_app_info_launch_default_for_uri(dir_uri.get(), nullptr, &raw);
            base::GErrorHandle err(raw);
            // When the URI could not be made, the launch is never tried and err stays null, hence
            // the fallback text.
            if (!launched)
                return inv.reply.err("cannot reveal " + file.string() + ": " + (err ? err->message : "unknown error"));
        }
        inv.reply.ok(nullptr);
    };
    return p;
}

}  // namespace host::plugins
