#include "host/tray.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <gio/gio.h>

#include "base/glib_handles.h"
#include "base/gobject_ptr.h"
#include "host/log.h"
#include "platform/dirs.h"

#ifdef HOLVANE_HAVE_APPINDICATOR
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#endif

namespace host {

using base::GObjectPtr;

namespace {

constexpr const char* kTarget = "host::tray";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

using ErrorPtr = base::GErrorHandle;

// An unset variable and an empty one look the same to the callers, which test only for empty.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A folder only this user can use: XDG_RUNTIME_DIR/<name>, or a fresh one in
// the temporary folder. An existing folder of that name must be ours and no
// link, or a file written there could land elsewhere.
Result<std::filesystem::path> private_folder(const std::string& name) {
    const std::string runtime = env("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        std::filesystem::path dir = std::filesystem::path(runtime) / name;
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return error(fmt::format("cannot create {}: {}", dir.string(), platform::error_text(errno)));
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0)
            return error(fmt::format("cannot inspect {}: {}", dir.string(), platform::error_text(errno)));
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            return error(fmt::format("{} is not a folder of this user", dir.string()));
        // Ours, but perhaps made by a wider umask: close it to others.
        if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
            return error(fmt::format("cannot make {} private: {}", dir.string(), platform::error_text(errno)));
        return dir;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return error(fmt::format("cannot create a private folder: {}", platform::error_text(errno)));
    return std::filesystem::path(pattern);
}

// Writes the bytes beside the final name, then renames, so a host never reads half a picture.
Result<void> write_private_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::filesystem::path tmp = path;
    tmp += ".part";
    ::unlink(tmp.c_str());
    // O_EXCL accepts only a file created by this very call, which is why a leftover .part file is
    // unlinked first.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return error(fmt::format("cannot write {}: {}", tmp.string(), platform::error_text(errno)));
    std::size_t done = 0;
    // A write may take only part of the bytes. With 10000 bytes and a first write of 4096, the
    // next one starts at offset 4096 with 5904 left.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved at once, since close and unlink may overwrite errno before the message is
            // built.
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return error(fmt::format("cannot write {}: {}", tmp.string(), platform::error_text(err)));
        }
        done += static_cast<std::size_t>(n);
    }
    // A late write error can surface in close, so the rename happens only after close succeeds.
    // Both names are in one folder, so the rename replaces an older picture in a single step.
    if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return error(fmt::format("cannot write {}: {}", path.string(), platform::error_text(err)));
    }
    return success();
}

}  // namespace

Result<void> session_bus_reachable() {
    // Without an address GLib would fall back to autolaunching a new bus,
    // which no tray would ever see.
    if (env("DBUS_SESSION_BUS_ADDRESS").empty()) {
        // Without the variable, a socket named "bus" in the runtime folder is enough: GLib tries
        // it before it autolaunches.
        const std::string runtime = env("XDG_RUNTIME_DIR");
        struct stat st {};
        if (runtime.empty() || ::stat((std::filesystem::path(runtime) / "bus").c_str(), &st) != 0 ||
            !S_ISSOCK(st.st_mode))
            return error("no session bus: DBUS_SESSION_BUS_ADDRESS is not set");
    }
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> conn(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    ErrorPtr err(raw);
    if (!conn) return error(fmt::format("cannot connect to the session bus: {}", err ? err->message : "unknown error"));
    return success();
}

bool status_notifier_host_present() {
    GObjectPtr<GDBusConnection> conn(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!conn) return false;
    GError* raw = nullptr;
    base::GVariantHandle reply(g_dbus_connection_call_sync(
        conn.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &raw));
    ErrorPtr err(raw);
    bool owned = false;
    if (reply) {
        gboolean b = FALSE;
        g_variant_get(reply.get(), "(b)", &b);
        owned = b;
    } else {
        HV_WARN(kTarget, "cannot ask the session bus for {}: {}", kWatcherName, err ? err->message : "unknown error");
    }
    return owned;
}

#ifdef HOLVANE_HAVE_APPINDICATOR

struct TrayIcon::Impl {
    // The signal carries a single pointer, so each menu item gets a slot with both the owner and
    // the item's id.
    struct Slot {
        Impl* owner;
        std::string id;
    };
    TraySpec spec;
    // Held by pointer because GTK keeps the address of each slot; growth of the vector must not
    // move them.
    std::vector<std::unique_ptr<Slot>> slots;
    GObjectPtr<GtkWidget> menu;  // our own reference, taken from the floating one
    GObjectPtr<AppIndicator> indicator;

    ~Impl() {
        // The indicator lets go of the menu before the menu is destroyed.
        indicator.reset();
        // Destroying the menu takes its items and their signal handlers along. The slots those
        // handlers point to are members, so they go only after this body.
        if (menu) gtk_widget_destroy(menu.get());
    }

    static void on_activate(GtkMenuItem*, gpointer data) {
        auto* slot = static_cast<Slot*>(data);
        // A spec without a handler is allowed; choosing an item then does nothing.
        if (slot->owner->spec.on_item) slot->owner->spec.on_item(slot->id);
    }
};

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(TraySpec spec) {
    auto bus = session_bus_reachable();
    if (!bus) return error(bus.error());

    auto impl = std::make_unique<Impl>();
    impl->spec = std::move(spec);
    const TraySpec& s = impl->spec;

    impl->menu.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    for (const auto& item : s.items) {
        GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
        if (!mi) return error(fmt::format("cannot create the menu item {}", item.id));
        impl->slots.push_back(std::make_unique<Impl::Slot>(Impl::Slot{impl.get(), item.id}));
        g_signal_connect(mi, "activate", G_CALLBACK(Impl::on_activate), impl->slots.back().get());
        gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu.get()), mi);
    }
    gtk_widget_show_all(impl->menu.get());

    std::string icon_name;
    std::string theme_path;
    if (!s.icon_png.empty()) {
        auto dir = private_folder(s.runtime_name);
        if (!dir) return error(dir.error());
        icon_name = s.runtime_name + "-tray-" + s.id;
        auto written = write_private_file(dir.value() / (icon_name + ".png"), s.icon_png);
        if (!written) return error(written.error());
        theme_path = dir.value().string();
        // The indicator's stand-in icon (while no status-notifier host runs)
        // adds this folder to the default icon theme, and its search for it
        // reads past the end of the theme's path list when it is not there yet.
        gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), theme_path.c_str());
    }

    impl->indicator.reset(app_indicator_new_with_path(s.id.c_str(), icon_name.c_str(),
                                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                      theme_path.empty() ? nullptr : theme_path.c_str()));
    if (!impl->indicator) return error("the status-notifier icon could not be built");
    AppIndicator* indicator = impl->indicator.get();
    app_indicator_set_title(indicator, s.title.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(impl->menu.get()));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return std::make_unique<TrayIcon>(base::PassKey<TrayIcon>{}, std::move(impl));
}

#else

// Empty but complete, so that the unique_ptr to it can be destroyed in this build too.
struct TrayIcon::Impl {};

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(TraySpec) {
    return error("this build has no tray support (libayatana-appindicator3 was not found)");
}

#endif

TrayIcon::TrayIcon(base::PassKey<TrayIcon>, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header, where Impl is still incomplete and unique_ptr could not
// delete it.
TrayIcon::~TrayIcon() = default;

}  // namespace host
