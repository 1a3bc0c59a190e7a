// The real program's tray: started without a tray on the bus it still runs
// and says why; a tray that starts later gets the icon, whose "Выход" ends
// the program with status 0; without a reachable bus the program runs on.
#include <gtest/gtest.h>

#include "tests/x11/desktop_fixture.h"
#include "tests/x11/program_fixture.h"
#include "tests/x11/session_bus_fixture.h"

using namespace desktop_test;
using namespace session_bus_test;
using program_test::Program;
using program_test::program_path;

namespace {

class TrayProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(start_toolkit()) << "no X server: set DISPLAY";
        ASSERT_TRUE(std::filesystem::exists(program_path())) << "build the program first: " << program_path();
    }
};

TEST_F(TrayProgram, QuitFromTheMenuOfALaterTrayEndsWithStatus0) {
    Program program("tray-quit");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for("[tray] icon created")) << program.output();
    EXPECT_NE(program.output().find(
                  "[WARN] [tray] no status-notifier host on the session bus yet, the icon shows when one starts"),
              std::string::npos)
        << program.output();

    Watcher watcher;
    ASSERT_TRUE(pump_until([&] { return !watcher.items.empty(); }, std::chrono::seconds(10))) << program.output();
    const auto item = watcher.items.back();
    const std::string menu_path = string_property(item, "Menu");
    ASSERT_NE(menu_path, "<missing>");
    auto entries = menu_layout(item.bus_name, menu_path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "Показать панель");
    EXPECT_EQ(entries[1].label, "Выход");

    click(item.bus_name, menu_path, entries[0].id);
    ASSERT_TRUE(program.wait_for("[INFO] [tray] show panel clicked")) << program.output();

    click(item.bus_name, menu_path, entries[1].id, /*ends_program=*/true);
    EXPECT_EQ(program.wait_exit(std::chrono::seconds(15)), std::optional<int>(0)) << program.output();
    EXPECT_NE(program.output().find("[INFO] [tray] quit clicked, exiting"), std::string::npos) << program.output();
}

TEST_F(TrayProgram, WithoutAReachableBusTheProgramRunsOn) {
    Program program("tray-nobus", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/holvane-test-bus"}});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for("[tray] cannot create the tray icon: cannot connect to the session bus: "))
        << program.output();
    // The set-up step goes on to the cursor watcher's line.
    EXPECT_TRUE(program.wait_for("[cursor] watcher off: no cursor-watch.flag next to the exe")) << program.output();
    EXPECT_EQ(program.output().find("[tray] icon created"), std::string::npos);
    EXPECT_EQ(program.wait_exit(std::chrono::milliseconds(500)), std::nullopt) << "still running";
}

}  // namespace
