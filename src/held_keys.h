#pragma once
// Keys the player still holds down in another window when this one receives
// the keyboard (W held to fly forward while clicking into a field): the X
// server sends their auto-repeat here as ordinary presses, and the web view
// marks a press as a repeat only for keys whose first press it saw, so the
// page could not tell them from typing. The filter drops presses of keys that
// were down at focus-in until each is released.
#include <gtk/gtk.h>

namespace hol_vane_lib::held_keys {

// Installs the filter on a toplevel window, ahead of the widgets inside it.
void filter_held_keys(GtkWidget* window);

}  // namespace hol_vane_lib::held_keys
