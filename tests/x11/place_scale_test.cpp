// Placement on a doubled toolkit scale: the page's numbers are physical
// pixels, so the X geometry must match them, not twice them.
#include <gtest/gtest.h>

#include "src/place.h"
#include "tests/x11/desktop_fixture.h"

using namespace desktop_test;
namespace place = hol_vane_lib::place;

namespace {

TEST(PlaceOnAScaledDisplay, PhysicalPixelsReadBack) {
    setenv("GDK_SCALE", "2", 1);
    ASSERT_TRUE(start_toolkit()) << "no X server: set DISPLAY";
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    OwnWindow own;
    gtk_window_set_resizable(GTK_WINDOW(own.widget), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(own.widget), FALSE);
    ASSERT_EQ(gtk_widget_get_scale_factor(own.widget), 2);

    struct Case {
        Rect asked, got;
    };
    const Case cases[] = {
        {{100, 60, 480, 52}, {100, 60, 480, 52}},
        {{-40, -20, 200, 100}, {-40, -20, 200, 100}},
        // Odd numbers fall on the toolkit's grid of two pixels: edges move
        // towards minus infinity, sizes down, never below one logical pixel.
        {{101, 61, 481, 53}, {100, 60, 480, 52}},
        {{-41, -21, 1, 1}, {-42, -22, 2, 2}},
    };
    for (const auto& c : cases) {
        auto placed = place::place_window(own.widget, c.asked.x, c.asked.y, c.asked.width, c.asked.height);
        ASSERT_TRUE(placed) << placed.error();
        EXPECT_TRUE(pump_until([&] { return root_geometry(probe, own.xid()) == c.got; }, std::chrono::seconds(3)))
            << "asked " << c.asked.x << "," << c.asked.y << " " << c.asked.width << "x" << c.asked.height << ", got "
            << root_geometry(probe, own.xid()).x << "," << root_geometry(probe, own.xid()).y << " "
            << root_geometry(probe, own.xid()).width << "x" << root_geometry(probe, own.xid()).height;
    }
    XCloseDisplay(probe);
}

}  // namespace
