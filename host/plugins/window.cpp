// plugin:window — the window `main` as the page sees it. Positions and sizes are
// physical pixels; GTK works in logical ones, so they are scaled here.
#include <gtk/gtk.h>

#include <cmath>

#include "host/args.h"
#include "host/plugins/core.h"

namespace host::plugins {

namespace {

// Builds the command table through which the page queries and drives the main window: visibility,
// hints, state, geometry, monitors and the pointer. Handlers that need the window go through
// on_window, which looks it up at call time, and yes/no questions go through flag on top of that.
// Geometry handlers read logical values from GDK, multiply them by an integer scale factor and
// answer JSON. No state is kept here between calls. A null widget counts as scale 1.
int scale_of(GtkWidget* w) { return w ? gtk_widget_get_scale_factor(w) : 1; }

// A null monitor becomes JSON null, so callers may pass on a failed lookup unchecked. Every length
// is multiplied by the monitor's own factor: a geometry of 1280x720 at scale 2 is answered as
// 2560x1440. The model name can be null in GDK and is then sent as null, because a string cannot
// be built from a null pointer.
Json monitor_json(GdkMonitor* m) {
    if (!m) return nullptr;
    GdkRectangle g, wa;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &wa);
    int s = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    return Json{{"name", model ? Json(model) : Json(nullptr)},
                {"scaleFactor", s},
                {"position", {{"x", g.x * s}, {"y", g.y * s}}},
                {"size", {{"width", g.width * s}, {"height", g.height * s}}},
                {"workArea",
                 {{"position", {{"x", wa.x * s}, {"y", wa.y * s}}},
                  {"size", {{"width", wa.width * s}, {"height", wa.height * s}}}}}};
}

using WindowFn = std::function<void(GtkWindow*, Invocation&)>;

// Fetches the window on each call instead of capturing it, so a command issued when there is none
// answers an error and `fn` never sees null.
CommandFn on_window(WindowFn fn) {
    return [fn = std::move(fn)](App& app, Invocation& inv) {
        GtkWidget* w = app.main_window();
        if (!w) return inv.reply.err("window not found");
        fn(GTK_WINDOW(w), inv);
    };
}

// Takes a plain function pointer, so the queries passed in cannot capture anything. GTK's gboolean
// is an int; the explicit `-> bool` on those lambdas makes them fit this pointer type and makes
// the page receive true or false, not 1 or 0.
CommandFn flag(bool (*query)(GtkWindow*)) {
    return on_window([query](GtkWindow* w, Invocation& inv) { inv.reply.ok(query(w)); });
}

}  // namespace

// Only fills the table; the handlers run later, when a command arrives. Every path through a
// handler answers `inv.reply` exactly once, and a new command has to keep to that.
Plugin window_plugin() {
    Plugin p;
    p.name = "window";
    auto& c = p.commands;
    c["show"] = on_window([](GtkWindow* w, Invocation& inv) {
        gtk_widget_show(GTK_WIDGET(w));
        inv.reply.ok(nullptr);
    });
    c["hide"] = on_window([](GtkWindow* w, Invocation& inv) {
        gtk_widget_hide(GTK_WIDGET(w));
        inv.reply.ok(nullptr);
    });
    c["close"] = on_window([](GtkWindow* w, Invocation& inv) {
        // Answered first, while the window still exists. gtk_widget_destroy then tears it down
        // directly, without the delete-event that a user's close request would raise.
        inv.reply.ok(nullptr);
        gtk_widget_destroy(GTK_WIDGET(w));
    });
    c["set_focusable"] = on_window([](GtkWindow* w, Invocation& inv) {
        auto v = Args(inv).boolean("value");
        // A missing or mistyped argument ends the command before the window is touched.
        if (!v) return inv.reply.err(v.error());
        gtk_window_set_accept_focus(w, v.value());
        inv.reply.ok(nullptr);
    });
    c["set_skip_taskbar"] = on_window([](GtkWindow* w, Invocation& inv) {
        auto v = Args(inv).boolean("value");
        if (!v) return inv.reply.err(v.error());
        gtk_window_set_skip_taskbar_hint(w, v.value());
        gtk_window_set_skip_pager_hint(w, v.value());
        inv.reply.ok(nullptr);
    });
    c["set_ignore_cursor_events"] = on_window([](GtkWindow* w, Invocation& inv) {
        auto v = Args(inv).boolean("ignore");
        if (!v) return inv.reply.err(v.error());
        // The GdkWindow exists only once the widget is realised, and the input shape belongs to
        // it, so before that there is nothing to set the shape on.
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
        if (!gw) return inv.reply.err("window is not realised");
        if (v.value()) {
            // An empty input shape lets every pointer event through to the window below.
            cairo_region_t* empty = cairo_region_create();
            gdk_window_input_shape_combine_region(gw, empty, 0, 0);
            cairo_region_destroy(empty);
        } else {
            // Null is not the same as an empty region: it removes the shape, and the whole window
            // takes pointer events again.
            gdk_window_input_shape_combine_region(gw, nullptr, 0, 0);
        }
        inv.reply.ok(nullptr);
    });
    c["is_visible"] = flag([](GtkWindow* w) -> bool { return gtk_widget_get_visible(GTK_WIDGET(w)); });
    c["is_focused"] = flag([](GtkWindow* w) -> bool { return gtk_window_is_active(w); });
    c["is_decorated"] = flag([](GtkWindow* w) -> bool { return gtk_window_get_decorated(w); });
    c["is_resizable"] = flag([](GtkWindow* w) -> bool { return gtk_window_get_resizable(w); });
    c["is_maximized"] = flag([](GtkWindow* w) -> bool { return gtk_window_is_maximized(w); });
    c["is_closable"] = flag([](GtkWindow* w) -> bool { return gtk_window_get_deletable(w); });
    c["is_enabled"] = flag([](GtkWindow* w) -> bool { return gtk_widget_get_sensitive(GTK_WIDGET(w)); });
    c["is_maximizable"] = flag([](GtkWindow* w) -> bool { return gtk_window_get_resizable(w); });
    c["is_minimizable"] = flag([](GtkWindow*) -> bool { return true; });
    // A window that is not realised yet has no GdkWindow and counts as not minimised; unlike the
    // position and size commands, this is no error. is_fullscreen works the same way.
    c["is_minimized"] = flag([](GtkWindow* w) -> bool {
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
        return gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED);
    });
    c["is_fullscreen"] = flag([](GtkWindow* w) -> bool {
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
        return gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN);
    });
    c["is_always_on_top"] = flag([](GtkWindow* w) -> bool {
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
        // Before a window manager confirms it, the request we made is what counts.
        return (gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ABOVE)) ||
               g_object_get_data(G_OBJECT(w), "holvane-keep-above") != nullptr;
    });
    c["title"] = on_window([](GtkWindow* w, Invocation& inv) {
        const char* t = gtk_window_get_title(w);
        inv.reply.ok(t ? t : "");
    });
    // Reports the application's dark-theme preference, not the name of the theme in use. The
    // window itself is not needed, yet the command still fails without one because it goes through
    // on_window.
    c["theme"] = on_window([](GtkWindow*, Invocation& inv) {
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        inv.reply.ok(dark ? "dark" : "light");
    });
    c["scale_factor"] = on_window([](GtkWindow* w, Invocation& inv) { inv.reply.ok(double(scale_of(GTK_WIDGET(w)))); });
    // Makes the handler for both position commands. `outer` is captured by value because the
    // handler outlives this call. The outer position is the corner of the frame including the
    // window manager's decorations, the inner one that of the content: an origin of (100, 50) at
    // scale 2 is answered as (200, 100).
    auto position = [](bool outer) {
        return on_window([outer](GtkWindow* w, Invocation& inv) {
            GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
            if (!gw) return inv.reply.err("window is not realised");
            int s = scale_of(GTK_WIDGET(w)), x = 0, y = 0;
            if (outer) {
                GdkRectangle r;
                gdk_window_get_frame_extents(gw, &r);
                x = r.x, y = r.y;
            } else {
                gdk_window_get_origin(gw, &x, &y);
            }
            inv.reply.ok(Json{{"x", x * s}, {"y", y * s}});
        });
    };
    // Built like `position`: the outer size includes the decorations, the inner size is the
    // GdkWindow's own.
    auto size = [](bool outer) {
        return on_window([outer](GtkWindow* w, Invocation& inv) {
            GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
            if (!gw) return inv.reply.err("window is not realised");
            int s = scale_of(GTK_WIDGET(w)), width = 0, height = 0;
            if (outer) {
                GdkRectangle r;
                gdk_window_get_frame_extents(gw, &r);
                width = r.width, height = r.height;
            } else {
                width = gdk_window_get_width(gw), height = gdk_window_get_height(gw);
            }
            inv.reply.ok(Json{{"width", width * s}, {"height", height * s}});
        });
    };
    c["inner_position"] = position(false);
    c["outer_position"] = position(true);
    c["inner_size"] = size(false);
    c["outer_size"] = size(true);
    c["current_monitor"] = on_window([](GtkWindow* w, Invocation& inv) {
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
        GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
        // Falls back in steps: the monitor the window is on, the primary one if the window is not
        // realised, then the first. If the display has no monitor at all, the answer is null.
        GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(d, gw) : gdk_display_get_primary_monitor(d);
        if (!m) m = gdk_display_get_monitor(d, 0);
        inv.reply.ok(monitor_json(m));
    });
    c["primary_monitor"] = on_window([](GtkWindow* w, Invocation& inv) {
        GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
        GdkMonitor* m = gdk_display_get_primary_monitor(d);
        // Without a primary monitor set (bare X servers), the first one stands in.
        if (!m) m = gdk_display_get_monitor(d, 0);
        inv.reply.ok(monitor_json(m));
    });
    c["available_monitors"] = on_window([](GtkWindow* w, Invocation& inv) {
        GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
        Json list = Json::array();
        for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i)
            list.push_back(monitor_json(gdk_display_get_monitor(d, i)));
        inv.reply.ok(list);
    });
    c["monitor_from_point"] = on_window([](GtkWindow* w, Invocation& inv) {
        auto x = Args(inv).number("x");
        if (!x) return inv.reply.err(x.error());
        auto y = Args(inv).number("y");
        if (!y) return inv.reply.err(y.error());
        GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
        for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
            GdkMonitor* m = gdk_display_get_monitor(d, i);
            GdkRectangle g;
            gdk_monitor_get_geometry(m, &g);
            int s = gdk_monitor_get_scale_factor(m);
            double px = x.value(), py = y.value();
            // The point is in physical pixels, so the edges are scaled before comparing. Left and
            // top edges belong to the monitor, right and bottom do not: with two 1920-wide
            // monitors side by side at scale 1, x = 1919 is on the first and x = 1920 on the
            // second. The first match wins.
            if (px >= g.x * s && px < (g.x + g.width) * s && py >= g.y * s && py < (g.y + g.height) * s)
                return inv.reply.ok(monitor_json(m));
        }
        // A point outside every monitor is a valid question with the answer null, not an error.
        inv.reply.ok(nullptr);
    });
    c["cursor_position"] = on_window([](GtkWindow* w, Invocation& inv) {
        GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
        GdkSeat* seat = gdk_display_get_default_seat(d);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return inv.reply.err("no pointer device");
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        int s = scale_of(GTK_WIDGET(w));
        inv.reply.ok(Json{{"x", x * s}, {"y", y * s}});
    });
    // Does not use on_window: a missing window has to give an empty list here, not an error.
    c["get_all_windows"] = [](App& app, Invocation& inv) {
        Json list = Json::array();
        if (app.main_window()) list.push_back("main");
        inv.reply.ok(list);
    };
    c["internal_toggle_maximize"] = on_window([](GtkWindow* w, Invocation& inv) {
        // The overlay is not resizable, so there is nothing to maximise.
        if (gtk_window_get_resizable(w)) {
            if (gtk_window_is_maximized(w))
                gtk_window_unmaximize(w);
            else
                gtk_window_maximize(w);
        }
        // Answers success even when nothing was changed, so the page cannot tell the two cases
        // apart from the reply.
        inv.reply.ok(nullptr);
    });
    // Names the command from `inv.cmd`, so one lambda serves both entries below.
    auto mobile_only = [](App&, Invocation& inv) { inv.reply.err(inv.cmd + " is not available on this platform"); };
    c["activity_name"] = mobile_only;
    c["scene_identifier"] = mobile_only;
    return p;
}

}  // namespace host::plugins
