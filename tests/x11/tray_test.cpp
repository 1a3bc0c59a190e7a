// The tray icon on a session bus of the test's own: the menu the desktop's
// tray would read, its items activated over the bus, and the cases without a
// bus or without a tray on it. Runs itself again under dbus-run-session.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "src/tray.h"
#include "tests/support/files.h"
#include "tests/x11/desktop_fixture.h"
#include "tests/x11/session_bus_fixture.h"

using namespace desktop_test;
using namespace session_bus_test;
using host::log::Level;
namespace tray = hol_vane_lib::tray;

namespace {

// These tests drive the tray code at two levels: first by calling its menu handler and emit
// function directly, then by building a real icon and reading and clicking its menu over the
// session bus. The actions given to the tray write into a Recorded, so a test sees what was
// emitted and which exit code was asked for while the test process keeps running. Log records are
// shared by the whole suite and are consumed when read, so each comparison covers just the lines
// logged since the previous read.
constexpr const char* kTray = "hol_vane_lib::tray";

struct Recorded {
    std::vector<std::pair<std::string, host::Json>> emitted;
    std::vector<int> exits;
};

// The callbacks hold a reference to r, not a copy, so r has to be alive whenever one of them is
// called.
tray::TrayActions recording(Recorded& r) {
    return {[&r](const std::string& e, const host::Json& p) { r.emitted.emplace_back(e, p); },
            [&r](int code) { r.exits.push_back(code); }};
}

// Reading drains the records: a second call returns only what was logged in between. Order is
// kept, so comparisons also check the sequence of lines.
std::vector<std::pair<Level, std::string>> tray_lines() {
    std::vector<std::pair<Level, std::string>> out;
    for (auto& r : take_records(kTray)) out.emplace_back(r.level, r.message);
    return out;
}

class Tray : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(start_toolkit()) << "no X server: set DISPLAY";
        capture_log();
    }
    // Drops lines left by an earlier test, which would otherwise turn up in this test's first
    // comparison.
    void SetUp() override { take_records(kTray); }
};

TEST_F(Tray, MenuHandler) {
    struct Case {
        const char* id;
        std::vector<std::pair<Level, std::string>> lines;
        bool emits;
        bool exits;
    };
    // Ids are matched exactly. "Quit" and "show_panel" differ from the real ids by one character,
    // and they and the empty id must end in a warning with neither callback run.
    const Case cases[] = {
        {"quit", {{Level::Info, "[tray] quit clicked, exiting"}}, false, true},
        {"show-panel", {{Level::Info, "[tray] show panel clicked"}}, true, false},
        {"Quit", {{Level::Warn, "[tray] unknown menu item Quit"}}, false, false},
        {"show_panel", {{Level::Warn, "[tray] unknown menu item show_panel"}}, false, false},
        {"", {{Level::Warn, "[tray] unknown menu item "}}, false, false},
    };
    for (const auto& c : cases) {
        Recorded r;
        tray::on_tray_menu_event(recording(r), c.id);
        EXPECT_EQ(tray_lines(), c.lines) << c.id;
        // Stops the test on a wrong count, since emitted[0] is read below.
        ASSERT_EQ(r.emitted.size(), c.emits ? 1u : 0u) << c.id;
        if (c.emits) {
            EXPECT_EQ(r.emitted[0].first, "tray://show-panel");
            EXPECT_TRUE(r.emitted[0].second.is_null());
        }
        EXPECT_EQ(r.exits, c.exits ? std::vector<int>{0} : std::vector<int>{}) << c.id;
    }
}

TEST_F(Tray, EmitFailureIsLogged) {
    // The exception has to be caught inside emit_show_panel; its text becomes the end of the
    // logged error.
    tray::TrayActions failing{[](const std::string&, const host::Json&) { throw std::runtime_error("no page"); },
                              [](int) {}};
    tray::emit_show_panel(failing);
    EXPECT_EQ(
        tray_lines(),
        (std::vector<std::pair<Level, std::string>>{{Level::Error, "[tray] cannot emit tray://show-panel: no page"}}));
}

TEST_F(Tray, WithoutABusCreateFailsWithTheReason) {
    test_support::TempDir scratch("hv-tray-nobus");
    const auto& empty_runtime = scratch.path();
    Recorded r;
    {
        EnvOverride env;
        env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
        env.set("XDG_RUNTIME_DIR", empty_runtime.c_str());
        // Three bytes are no picture, but the bus is what fails first, so the error names the bus
        // and the runtime directory stays empty.
        auto created = tray::create_tray({1, 2, 3}, "com.holvane.test", recording(r));
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error(), "no session bus: DBUS_SESSION_BUS_ADDRESS is not set");
        env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        created = tray::create_tray({1, 2, 3}, "com.holvane.test", recording(r));
        ASSERT_FALSE(created);
        // Only the prefix is compared, as the rest of the message is the reason for the failed
        // connection.
        EXPECT_NE(created.error().find("cannot connect to the session bus: "), std::string::npos) << created.error();
    }
    EXPECT_TRUE(tray_lines().empty()) << "nothing created, nothing claimed";
    EXPECT_TRUE(std::filesystem::is_empty(empty_runtime)) << "no picture written for an icon that is not built";
}

std::vector<unsigned char> program_icon() {
    // Three steps up from this source file: /src/tests/x11/tray_test.cpp gives /src. Moving the
    // file to another depth breaks the lookup.
    const auto source_root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::string bytes = test_support::read_file(source_root / "config/icons/icon-32.png");
    return {bytes.begin(), bytes.end()};
}

TEST_F(Tray, OnTheSessionBus) {
    ASSERT_NE(bus(), nullptr);
    test_support::TempDir scratch("hv-tray-run");
    const auto& runtime = scratch.path();
    // A runtime directory is expected to belong to its user alone, with mode 0700.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    EnvOverride env;
    // Must be set before create_tray, which puts the picture's directory under it, as checked
    // further down.
    env.set("XDG_RUNTIME_DIR", runtime.c_str());

    // No tray on the bus yet: the icon is built all the same, and says so.
    const auto icon = program_icon();
    ASSERT_FALSE(icon.empty());
    Recorded r;
    auto created = tray::create_tray(icon, "com.holvane.test", recording(r));
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(
        tray_lines(),
        (std::vector<std::pair<Level, std::string>>{
            {Level::Warn, "[tray] no status-notifier host on the session bus yet, the icon shows when one starts"},
            {Level::Info, "[tray] icon created"}}));

    // A tray that starts later receives the icon.
    Watcher watcher;
    // Registration arrives over the bus, so the wait has to keep events running instead of
    // blocking.
    ASSERT_TRUE(pump_until([&] { return !watcher.items.empty(); })) << "the icon never registered";
    const auto item = watcher.items.back();
    EXPECT_EQ(string_property(item, "Id"), "main");
    EXPECT_EQ(string_property(item, "Title"), "Holvane");

    const std::string icon_name = string_property(item, "IconName");
    const std::string theme_path = string_property(item, "IconThemePath");
    // The item publishes a name and a directory rather than the pixels, so the file is found the
    // way a tray would: directory, name, then ".png".
    const std::string picture = test_support::read_file(theme_path + "/" + icon_name + ".png");
    const std::vector<unsigned char> bytes{picture.begin(), picture.end()};
    EXPECT_EQ(bytes, icon) << "the picture at " << theme_path << "/" << icon_name;
    EXPECT_EQ(std::filesystem::path(theme_path).parent_path(), runtime);
    EXPECT_EQ(std::filesystem::status(theme_path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    const std::string menu_path = string_property(item, "Menu");
    ASSERT_NE(menu_path, "<missing>");

    auto entries = menu_layout(item.bus_name, menu_path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "Показать панель");
    EXPECT_EQ(entries[1].label, "Выход");
    EXPECT_TRUE(entries[0].enabled && entries[1].enabled);

    // The click uses the id read from the layout, not the position in the list, and its effect
    // arrives later through the bus.
    click(item.bus_name, menu_path, entries[0].id);
    ASSERT_TRUE(pump_until([&] { return !r.emitted.empty(); })) << "show-panel was not delivered";
    EXPECT_EQ(r.emitted[0].first, "tray://show-panel");
    EXPECT_TRUE(r.emitted[0].second.is_null());
    EXPECT_TRUE(r.exits.empty());

    click(item.bus_name, menu_path, entries[1].id);
    ASSERT_TRUE(pump_until([&] { return !r.exits.empty(); })) << "quit was not delivered";
    EXPECT_EQ(r.exits, std::vector<int>{0});
    // Still the one event from the first click: quitting emits nothing.
    EXPECT_EQ(r.emitted.size(), 1u);
    // The creation lines were drained earlier, so only the two clicks remain.
    EXPECT_EQ(tray_lines(),
              (std::vector<std::pair<Level, std::string>>{{Level::Info, "[tray] show panel clicked"},
                                                          {Level::Info, "[tray] quit clicked, exiting"}}));

    // Without a picture the icon is blank and the menu works the same.
    Recorded blank;
    // The list already holds the first icon, so the wait below is for growth past this count;
    // waiting for a non-empty list would end at once and back() would return the old item.
    const auto registered = watcher.items.size();
    created = tray::create_tray({}, "com.holvane.test", recording(blank));
    ASSERT_TRUE(created) << created.error();
    // The warning about a missing host is absent this time because the watcher is already running.
    EXPECT_EQ(tray_lines(), (std::vector<std::pair<Level, std::string>>{
                                {Level::Warn, "[tray] the app has no default icon, the tray icon will be blank"},
                                {Level::Info, "[tray] icon created"}}));
    ASSERT_TRUE(pump_until([&] { return watcher.items.size() > registered; }));
    const auto blank_item = watcher.items.back();
    EXPECT_EQ(string_property(blank_item, "IconName"), "");
    const std::string blank_path = string_property(blank_item, "Menu");
    ASSERT_NE(blank_path, "<missing>");
    auto blank_entries = menu_layout(blank_item.bus_name, blank_path);
    ASSERT_EQ(blank_entries.size(), 2u);
    click(blank_item.bus_name, blank_path, blank_entries[0].id);
    // The second icon has its own recorder, so this shows that the click reached the new menu and
    // not the first one.
    EXPECT_TRUE(pump_until([&] { return blank.emitted.size() == 1; }));
}

}  // namespace
