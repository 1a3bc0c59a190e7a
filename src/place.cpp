#include "src/place.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "host/log.h"
#include "platform/x11_window.h"

namespace hol_vane_lib::place {

namespace {

constexpr const char* kTarget = "hol_vane_lib::place";
constexpr int kMaxSide = 32000;
// An X window's position is a signed 16-bit number of pixels.
constexpr int kMinPosition = -32768;
constexpr int kMaxPosition = 32767;

// A side no larger than the monitor the window's corner lands on: the accepted
// range lets the page ask for far more than any screen shows, and the web view
// would draw (and hold in memory) every pixel of it.
void clamp_to_monitor(GtkWidget* window, int x, int y, int& width, int& height) {
    GdkDisplay* display = gtk_widget_get_display(window);
    if (!display) return;
    const int scale = std::max(1, gtk_widget_get_scale_factor(window));
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, to_logical(x, scale), to_logical(y, scale));
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale_of_monitor = std::max(1, gdk_monitor_get_scale_factor(monitor));
    if (area.width > 0) width = std::min(width, area.width * scale_of_monitor);
    if (area.height > 0) height = std::min(height, area.height * scale_of_monitor);
}

}  // namespace

// Rounds towards minus infinity so a negative edge stays on the same pixel row.
// Worked in 64 bits: negating INT_MIN does not fit an int, and the result
// always does, being no further from zero than the input.
int to_logical(int physical, int scale) {
    if (scale <= 1) return physical;
    const std::int64_t p = physical, s = scale;
    return static_cast<int>(p >= 0 ? p / s : -((-p + s - 1) / s));
}

base::Result<void> set_window_pos(GtkWidget* window, int x, int y, int width, int height) {
    const int scale = gtk_widget_get_scale_factor(window);
    const int lw = std::max(1, to_logical(width, scale));
    const int lh = std::max(1, to_logical(height, scale));
    GtkWindow* gw = GTK_WINDOW(window);

    // The toolkit's own error trap: the requests go out on its connection.
    // Deprecated in favour of an X11-only call, which would bring X headers here.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_error_trap_push();
    G_GNUC_END_IGNORE_DEPRECATIONS
    // A fixed-size window takes its size from the size request; setting both
    // keeps the toolkit from sizing it back on its next layout.
    gtk_widget_set_size_request(window, lw, lh);
    gtk_window_resize(gw, lw, lh);
    gtk_window_move(gw, to_logical(x, scale), to_logical(y, scale));
    // Send the new hints and geometry now rather than at the next idle layout.
    gtk_container_check_resize(GTK_CONTAINER(window));
    // While an earlier request of the toolkit awaits the server's answer, the
    // toolkit postpones this one and may not come back to it (moves in quick
    // succession, as in a drag); so ask the server directly as well, with
    // the fixed size the toolkit will settle on.
    GdkWindow* toplevel = gtk_widget_get_window(window);
    if (toplevel && gtk_widget_get_mapped(window)) {
        if (!gtk_window_get_resizable(gw)) {
            GdkGeometry hints{};
            hints.min_width = hints.max_width = lw;
            hints.min_height = hints.max_height = lh;
            gdk_window_set_geometry_hints(toplevel, &hints, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
        }
        gdk_window_move_resize(toplevel, to_logical(x, scale), to_logical(y, scale), lw, lh);
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const int code = gdk_error_trap_pop();
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (code == 0) return base::success();
    // Only a failure needs the server's words for the code.
    std::string reason = fmt::format("X error ({})", code);
    if (auto ws = platform::WindowSystem::open()) reason = ws.value()->error_text(code);
    return base::error(fmt::format("XMoveResizeWindow failed: {}", reason));
}

base::Result<void> place_window(GtkWidget* window, int x, int y, int width, int height) {
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide)
        return base::error(fmt::format("cannot place a window of {}x{}", width, height));
    for (auto [name, value] : {std::pair{"x", x}, std::pair{"y", y}})
        if (value < kMinPosition || value > kMaxPosition)
            return base::error(fmt::format("cannot place a window at {} {}: X holds positions from {} to {}", name,
                                           value, kMinPosition, kMaxPosition));
    if (!window || !GTK_IS_WINDOW(window)) return base::error("no window handle: the window main does not exist");
    clamp_to_monitor(window, x, y, width, height);
    auto placed = set_window_pos(window, x, y, width, height);
    if (!placed) {
        HV_ERROR(kTarget, "[place] {}", placed.error());
        return placed;
    }
    return base::success();
}

base::Result<void> place_window(host::App& app, int x, int y, int width, int height) {
    return place_window(app.main_window(), x, y, width, height);
}

}  // namespace hol_vane_lib::place
