// The real program's cursor watcher: on only with the flag file beside the
// executable, then a first sample at once and nothing while nothing changes.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/x11/program_fixture.h"

using desktop_test::pump_until;
using program_test::Program;
using program_test::program_path;

namespace {

// A copy of the program in a folder of its own, so the flag file lies beside
// this copy only.
class ProgramCopy {
public:
    explicit ProgramCopy(bool with_flag) : dir_("hv-cursor-exe") {
        std::filesystem::copy_file(program_path(), exe());
        if (with_flag) test_support::write_file(dir_.path() / "cursor-watch.flag", "\n");
    }
    std::filesystem::path exe() const { return dir_.path() / "holvane"; }

private:
    test_support::TempDir dir_;
};

// No tray here: a dead bus address keeps the program from looking for one.
const std::vector<std::pair<std::string, std::string>> kNoBus = {
    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/holvane-test-bus"}};

class CursorWatchProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(desktop_test::start_toolkit()) << "no X server: set DISPLAY";
        ASSERT_TRUE(std::filesystem::exists(program_path())) << "build the program first: " << program_path();
    }
};

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
    return n;
}

TEST_F(CursorWatchProgram, WithTheFlagTheWatcherSamples) {
    ProgramCopy copy(true);
    Program program("cursor-on", kNoBus, copy.exe());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for("[INFO] [cursor] watcher on: cursor-watch.flag found next to the exe"))
        << program.output();
    // The first good look is written whole; the overlay is not under the
    // cursor and has not taken the foreground.
    ASSERT_TRUE(program.wait_for("over_overlay=false overlay_active=false\n")) << program.output();
    EXPECT_NE(program.output().find("[INFO] [cursor] visible="), std::string::npos) << program.output();
    // Ten more ticks with the cursor left alone add no line.
    const std::size_t lines = count(program.output(), "[cursor] ");
    pump_until([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(count(program.output(), "[cursor] "), lines) << program.output();
}

TEST_F(CursorWatchProgram, WithoutTheFlagOnlyOneLine) {
    ProgramCopy copy(false);
    Program program("cursor-off", kNoBus, copy.exe());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for("[INFO] [cursor] watcher off: no cursor-watch.flag next to the exe"))
        << program.output();
    pump_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(count(program.output(), "[cursor] "), 1u) << program.output();
}

}  // namespace
