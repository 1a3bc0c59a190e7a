/*
 * Stops key presses that belong to keys already down when the window got the focus. Focus-in takes
 * a snapshot of the pressed keys, a press of a key in that set is swallowed, a real release takes
 * the key out, and focus-out empties the set. The set is attached to the window under a name by
 * which all four handlers find it, so it must be stored before they are connected.
 */
#include "src/held_keys.h"

#include <memory>
#include <string>

#include "host/log.h"
#include "platform/key_map.h"

namespace hol_vane_lib::held_keys {

namespace {

constexpr const char* kTarget = "hol_vane_lib::focus";

struct HeldKeys {
    platform::KeySet held;
};

HeldKeys& state_of(GtkWidget* window) {
    return *static_cast<HeldKeys*>(g_object_get_data(G_OBJECT(window), "holvane-held-keys"));
}

// A key code beyond the size of the set counts as not held, so its events pass.
bool is_held(const HeldKeys& s, guint16 code) { return code < s.held.size() && s.held.test(code); }

gboolean on_focus_in(GtkWidget* window, GdkEvent*, gpointer) {
    HeldKeys& s = state_of(window);
    // Replaces the whole set, so nothing is left over from an earlier focus.
    s.held = platform::keys_down(gtk_widget_get_window(window));
    if (s.held.any()) {
        std::string codes;
        for (std::size_t code = 0; code < s.held.size(); ++code) {
            if (!s.held.test(code)) continue;
            if (!codes.empty()) codes += ' ';
            codes += std::to_string(code);
        }
        HV_DEBUG(kTarget, "[focus] keys held down at focus-in, their presses are dropped until released: {}", codes);
    }
    return FALSE;
}

gboolean on_focus_out(GtkWidget* window, GdkEvent*, gpointer) {
    state_of(window).held.reset();
    return FALSE;
}

gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer) {
    // TRUE ends the handling of the event here, so the widgets inside the window never see the
    // press.
    return is_held(state_of(window), event->hardware_keycode) ? TRUE : FALSE;
}

gboolean on_key_release(GtkWidget* window, GdkEventKey* event, gpointer) {
    HeldKeys& s = state_of(window);
    const guint16 code = event->hardware_keycode;
    if (!is_held(s, code)) return FALSE;
    // Without detectable auto-repeat the server sends a release before every
    // repeated press; the key map tells whether the key really went up.
    if (platform::keys_down(gtk_widget_get_window(window)).test(code)) return TRUE;
    s.held.reset(code);
    // The real release goes on to the widgets although the presses before it were dropped; the
    // next press of this key passes as well.
    return FALSE;
}

}  // namespace

void filter_held_keys(GtkWidget* window) {
    // Owned by the window from here on, and freed with it.
    g_object_set_data_full(G_OBJECT(window), "holvane-held-keys", std::make_unique<HeldKeys>().release(),
                           [](gpointer p) { std::unique_ptr<HeldKeys> owned(static_cast<HeldKeys*>(p)); });
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
    g_signal_connect(window, "key-release-event", G_CALLBACK(on_key_release), nullptr);
}

}  // namespace hol_vane_lib::held_keys
