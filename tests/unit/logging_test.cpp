// The common log seen from its callers: which records pass, how a line reads,
// the level command, the page's records, the portable copy and panics.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "src/logging/format.h"
#include "src/logging/logging.h"
#include "tests/unit/logging_test_support.h"

namespace {

using namespace logging_test;
using host::log::Level;
namespace lg = hol_vane_lib::logging;

// ---- filter -------------------------------------------------------------------

struct FilterCase {
    Level level;
    const char* target;
    bool passes;
};

// A target belongs to the program or the page when it is exactly the name or the name followed by
// "::". A single colon, a longer word, a leading blank or another case makes it foreign, and
// foreign targets need Info or higher.
TEST(LogFilter, OwnAndPageTargetsPassAtEveryLevelOthersFromInfo) {
    const FilterCase cases[] = {
        {Level::Debug, "hol_vane_lib", true},
        {Level::Debug, "hol_vane_lib::backup", true},
        {Level::Trace, "hol_vane_lib::input_hook::sys", true},
        {Level::Debug, "webview", true},
        {Level::Debug, "webview::src/store/app.ts:42", true},
        // Same letters without the separator, or another case, is another target.
        {Level::Debug, "hol_vane_libx", false},
        {Level::Info, "hol_vane_libx", true},
        {Level::Debug, "hol_vane_lib:", false},
        {Level::Debug, "hol_vane_lib:x", false},
        {Level::Debug, "Hol_vane_lib", false},
        {Level::Debug, " hol_vane_lib", false},
        {Level::Debug, "webviewer", false},
        {Level::Debug, "webview:", false},
        {Level::Debug, "WebView", false},
        {Level::Debug, "xhol_vane_lib::logging", false},
        {Level::Error, "host::sql", true},
        {Level::Warn, "host::sql", true},
        {Level::Info, "host::sql", true},
        {Level::Debug, "host::sql", false},
        {Level::Trace, "host::http", false},
        {Level::Debug, "", false},
        {Level::Info, "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lg::log_filter(c.level, c.target), c.passes)
            << host::log::level_name(c.level) << " '" << c.target << "'";
}

// ---- line format --------------------------------------------------------------

struct LineCase {
    // A POSIX zone string, whose sign runs against the usual one: MSK-3 is three hours ahead of
    // UTC, EST+5 five hours behind.
    const char* tz;
    // Given in UTC with microseconds; the expected line shows local time with milliseconds.
    TimePoint at;
    Level level;
    const char* message;
    const char* line;
};

// The fraction is cut, not rounded: 42,999 microseconds read as .042, and 999,999 as .999 with the
// second unchanged. The zone can change the date and even the year, as 21:30 UTC on 31 December
// becomes 00:30 on 1 January in MSK-3.
TEST(LogLine, LocalDateAndTimeMillisecondsCutLevelAndMessage) {
    const LineCase cases[] = {
        {"MSK-3", utc(2026, 3, 5, 11, 7, 9, 42'999), Level::Info, "[tray] icon created",
         "2026-03-05 14:07:09.042 [INFO] [tray] icon created\n"},
        {"MSK-3", utc(2026, 12, 31, 21, 30, 0), Level::Error, "x", "2027-01-01 00:30:00.000 [ERROR] x\n"},
        {"MSK-3", utc(2026, 1, 2, 3, 4, 5, 999'999), Level::Warn, "w", "2026-01-02 06:04:05.999 [WARN] w\n"},
        {"EST+5", utc(2026, 1, 1, 2, 0, 0, 1'000), Level::Debug, "d", "2025-12-31 21:00:00.001 [DEBUG] d\n"},
        {"UTC0", utc(2026, 7, 8, 9, 10, 11, 12'345), Level::Trace, "t", "2026-07-08 09:10:11.012 [TRACE] t\n"},
        // The message is written as it came, line breaks and braces included.
        {"UTC0", utc(2026, 7, 8, 9, 10, 11), Level::Error, "[panic] a {}\n  0: f",
         "2026-07-08 09:10:11.000 [ERROR] [panic] a {}\n  0: f\n"},
    };
    for (const auto& c : cases) {
        // Must be in force while the line is formatted; it covers one row only.
        ScopedTz tz(c.tz);
        // The target is handed over but has no place in the line.
        EXPECT_EQ(lg::format_log_line({c.level, "hol_vane_lib", c.message}, c.at), c.line) << c.tz;
    }
}

TEST(LogLine, RotatedNameUsesLocalDateAndTime) {
    ScopedTz tz("MSK-3");
    EXPECT_EQ(lg::rotated_file_name("holvane", utc(2026, 3, 5, 11, 7, 9, 999'999)), "holvane_2026-03-05_14-07-09.log");
    // 21:00 UTC is midnight in this zone, so the name already carries the next year.
    EXPECT_EQ(lg::rotated_file_name("hol-vane", utc(2026, 12, 31, 21, 0, 0)), "hol-vane_2027-01-01_00-00-00.log");
}

// ---- set_log_level ------------------------------------------------------------

struct LevelCase {
    Level before;
    const char* word;
    bool ok;
    // Equals the level before when the word is refused.
    Level after;
    bool announces;  // writes "[log] level set to {word}"
};

TEST(SetLogLevel, MapsExactWordsAndAnnouncesOnlyWhenInfoPassedBefore) {
    const LevelCase cases[] = {
        {Level::Debug, "error", true, Level::Error, true},   {Level::Info, "warn", true, Level::Warn, true},
        {Level::Info, "debug", true, Level::Debug, true},    {Level::Error, "debug", true, Level::Debug, false},
        {Level::Warn, "info", true, Level::Info, false},     {Level::Off, "info", true, Level::Info, false},
        {Level::Debug, "Debug", false, Level::Debug, false}, {Level::Warn, "trace", false, Level::Warn, false},
        {Level::Info, "off", false, Level::Info, false},     {Level::Error, "Info", false, Level::Error, false},
        {Level::Debug, "", false, Level::Debug, false},      {Level::Debug, "info ", false, Level::Debug, false},
    };
    for (const auto& c : cases) {
        CaptureSink sink;
        host::log::set_max_level(c.before);
        auto r = lg::set_log_level(c.word);
        const std::string what = std::string("'") + c.word + "' from " + host::log::level_name(c.before);
        EXPECT_EQ(r.ok(), c.ok) << what;
        if (!c.ok) {
            EXPECT_EQ(r.error(), std::string("unknown log level: ") + c.word) << what;
        }
        EXPECT_EQ(host::log::max_level(), c.after) << what;
        auto records = sink.records();
        if (c.announces) {
            ASSERT_EQ(records.size(), 1u) << what;
            EXPECT_EQ(records[0].level, Level::Info);
            EXPECT_EQ(records[0].target, "hol_vane_lib::logging");
            EXPECT_EQ(records[0].message, std::string("[log] level set to ") + c.word);
        } else {
            EXPECT_TRUE(records.empty()) << what;
        }
    }
}

TEST(SetLogLevel, DisabledLevelDoesNotFormatItsArguments) {
    CaptureSink sink;
    host::log::set_max_level(Level::Warn);
    int formatted = 0;
    // Counts how often the argument is evaluated, which tells a skipped log line from one that is
    // built and then dropped.
    auto counted = [&formatted] { return ++formatted; };
    HV_INFO("hol_vane_lib", "{}", counted());
    HV_DEBUG("hol_vane_lib", "{}", counted());
    EXPECT_EQ(formatted, 0);
    // Shows that the counter does work: at the level that passes, the argument is evaluated
    // exactly once.
    HV_WARN("hol_vane_lib", "{}", counted());
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(sink.records().size(), 1u);
}

// ---- the page's records -------------------------------------------------------

struct PageCase {
    const char* args;
    bool ok;
    Level level;
    // Null for a refused call, where no record exists to compare it with.
    const char* target;
    // Only a part of the error text, the name of the argument at fault, is required.
    const char* error_part;
};

// Levels are whole numbers from 1 for Trace to 5 for Error, and 0, 6, negative, fractional or
// quoted ones are refused. A location is appended to the target after "webview::", and a null
// location counts as none. Arguments given as an array fail on the level, the first thing missing.
TEST(PageRecords, LevelsTargetsAndMalformedCalls) {
    const PageCase cases[] = {
        {R"({"level": 3, "message": "[app] boot"})", true, Level::Info, "webview", nullptr},
        {R"({"level": 2, "message": "m", "location": "src/store/app.ts:12"})", true, Level::Debug,
         "webview::src/store/app.ts:12", nullptr},
        {R"({"level": 4, "message": "m", "location": null})", true, Level::Warn, "webview", nullptr},
        {R"({"level": 5, "message": "m"})", true, Level::Error, "webview", nullptr},
        {R"({"level": 1, "message": "m"})", true, Level::Trace, "webview", nullptr},
        {R"({"level": 0, "message": "m"})", false, Level::Off, nullptr, "level"},
        {R"({"level": 6, "message": "m"})", false, Level::Off, nullptr, "level"},
        {R"({"level": -3, "message": "m"})", false, Level::Off, nullptr, "level"},
        {R"({"level": 3.5, "message": "m"})", false, Level::Off, nullptr, "level"},
        {R"({"level": "3", "message": "m"})", false, Level::Off, nullptr, "level"},
        {R"({"message": "m"})", false, Level::Off, nullptr, "level"},
        {R"({"level": 3})", false, Level::Off, nullptr, "message"},
        {R"({"level": 3, "message": 7})", false, Level::Off, nullptr, "message"},
        {R"({"level": 3, "message": "m", "location": 12})", false, Level::Off, nullptr, "location"},
        {R"([3, "m"])", false, Level::Off, nullptr, "level"},
    };
    for (const auto& c : cases) {
        CaptureSink sink;
        // The page filters its own lines: the shell's maximum level does not apply.
        host::log::set_max_level(Level::Error);
        host::Invocation inv;
        inv.cmd = "log";
        inv.args = host::Json::parse(c.args);
        auto r = lg::write_page_record(inv);
        EXPECT_EQ(r.ok(), c.ok) << c.args;
        auto records = sink.records();
        if (c.ok) {
            // One call gives one record even for Trace, although the maximum level is Error here.
            ASSERT_EQ(records.size(), 1u) << c.args;
            EXPECT_EQ(records[0].level, c.level) << c.args;
            EXPECT_EQ(records[0].target, c.target) << c.args;
            EXPECT_EQ(records[0].message, inv.args["message"].get<std::string>());
        } else {
            // A refused call must leave nothing in the log.
            EXPECT_TRUE(records.empty()) << c.args;
            EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.args << " -> " << r.error();
        }
    }
}

// ---- panics -------------------------------------------------------------------

TEST(PanicHook, LogsDescriptionAndStackThenCallsThePreviousHook) {
    // The record has level Error, so it passes at Error and Debug but not at Off. The previous
    // hook must run in all three cases.
    for (Level max : {Level::Off, Level::Error, Level::Debug}) {
        CaptureSink sink;
        host::log::set_max_level(max);
        std::vector<std::string> previous_saw;
        lg::panic_hook("thread 'main' panicked at src/x.cpp:3: boom",
                       [&](const std::string& d) { previous_saw.push_back(d); });
        // Checked ahead of the branch on the level, so it holds with the log off as well.
        ASSERT_EQ(previous_saw.size(), 1u);
        EXPECT_EQ(previous_saw[0], "thread 'main' panicked at src/x.cpp:3: boom");
        auto records = sink.records();
        if (max == Level::Off) {
            EXPECT_TRUE(records.empty()) << "before the log starts a panic is not logged";
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, Level::Error);
        EXPECT_EQ(records[0].target, "hol_vane_lib::logging");
        const std::string head = "[panic] thread 'main' panicked at src/x.cpp:3: boom\n";
        // Stops the test on a mismatch, because substr would throw on a message shorter than the
        // heading.
        ASSERT_TRUE(records[0].message.starts_with(head)) << records[0].message;
        const std::string stack = records[0].message.substr(head.size());
        // At least the hook's own frame and the frames that led to it.
        EXPECT_GE(std::count(stack.begin(), stack.end(), '\n'), 2) << stack;
        // Frames are numbered from zero, one to a line.
        EXPECT_NE(stack.find("  0: "), std::string::npos) << stack;
        EXPECT_NE(stack.find("panic_hook"), std::string::npos) << "names are demangled:\n" << stack;
    }
}

// ---- the portable copy --------------------------------------------------------

TEST(PortableLog, ProbeOfAFolder) {
    {
        // Each block has its own folder, so a flag or copy from one case cannot affect the next.
        TempDir dir;
        EXPECT_TRUE(std::holds_alternative<lg::PortableOff>(lg::probe_portable_log(dir.path())));
        EXPECT_FALSE(fs::exists(dir.path() / "hol-vane.log")) << "no trial open without the flag";
    }
    {
        TempDir dir;
        fs::create_directory(dir.path() / "portable.flag");
        EXPECT_TRUE(std::holds_alternative<lg::PortableOff>(lg::probe_portable_log(dir.path())))
            << "a folder named like the flag switches nothing on";
    }
    {
        TempDir dir;
        // An empty file is enough: the flag works by being there, not by its content.
        write_file(dir.path() / "portable.flag", "");
        auto state = lg::probe_portable_log(dir.path());
        ASSERT_TRUE(std::holds_alternative<lg::PortableAvailable>(state));
        EXPECT_EQ(std::get<lg::PortableAvailable>(state).dir, dir.path());
        // The probe opens the copy for real to learn whether it can be written, and that leaves
        // the file behind.
        EXPECT_TRUE(fs::is_regular_file(dir.path() / "hol-vane.log"));
    }
    {
        TempDir dir;
        write_file(dir.path() / "portable.flag", "");
        write_file(dir.path() / "hol-vane.log", "earlier run\n");
        ASSERT_TRUE(std::holds_alternative<lg::PortableAvailable>(lg::probe_portable_log(dir.path())));
        EXPECT_EQ(read_file(dir.path() / "hol-vane.log"), "earlier run\n") << "the trial open appends";
    }
    {
        // A copy that cannot be opened for writing (works as root too).
        TempDir dir;
        write_file(dir.path() / "portable.flag", "");
        fs::create_directory(dir.path() / "hol-vane.log");
        auto state = lg::probe_portable_log(dir.path());
        ASSERT_TRUE(std::holds_alternative<lg::PortableUnavailable>(state));
        const auto& u = std::get<lg::PortableUnavailable>(state);
        EXPECT_EQ(u.path, dir.path() / "hol-vane.log");
        // The system's text followed by the error number in parentheses. The number is the part
        // that does not depend on the language.
        EXPECT_EQ(u.error, std::string(std::strerror(EISDIR)) + " (" + std::to_string(EISDIR) + ")");
    }
}

TEST(PortableLog, ReadOnlyFolderLeavesTheCopyOut) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write a read-only folder; the case above covers an unwritable copy";
    TempDir dir;
    write_file(dir.path() / "portable.flag", "");
    // Without the write permission no new file can be created, while the execute permission still
    // lets the probe find the flag.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto state = lg::probe_portable_log(dir.path());
    // Put back before the first assertion, since a failed one leaves the test at once and the
    // folder could then not be emptied.
    fs::permissions(dir.path(), fs::perms::owner_all);
    ASSERT_TRUE(std::holds_alternative<lg::PortableUnavailable>(state));
    EXPECT_EQ(std::get<lg::PortableUnavailable>(state).error,
              std::string(std::strerror(EACCES)) + " (" + std::to_string(EACCES) + ")");
}

TEST(PortableLog, ReportTellsTheStateOnceAtItsLevel) {
    struct Case {
        lg::PortableLog state;
        Level max;
        // Off where no line is expected; it is not compared then.
        Level level;
        const char* message;  // null: no line
    };
    // The states are built by hand, so the paths need not exist. The same state appears with a
    // maximum that lets its line through and with one that does not: the good news has level Info,
    // the failure Warn.
    const Case cases[] = {
        {lg::PortableAvailable{"/opt/hv"}, Level::Debug, Level::Info,
         "[log] portable.flag found, the log is also written to /opt/hv/hol-vane.log"},
        {lg::PortableAvailable{"/opt/hv"}, Level::Warn, Level::Off, nullptr},
        {lg::PortableUnavailable{"/opt/hv/hol-vane.log", "Permission denied (13)"}, Level::Warn, Level::Warn,
         "[log] portable log unavailable: cannot open /opt/hv/hol-vane.log: Permission denied (13)"},
        {lg::PortableUnavailable{"/opt/hv/hol-vane.log", "Permission denied (13)"}, Level::Error, Level::Off, nullptr},
        {lg::PortableOff{}, Level::Debug, Level::Off, nullptr},
    };
    for (const auto& c : cases) {
        CaptureSink sink;
        host::log::set_max_level(c.max);
        lg::report_portable_log(c.state);
        auto records = sink.records();
        if (!c.message) {
            // The index tells which of the states failed.
            EXPECT_TRUE(records.empty()) << c.state.index();
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, c.level);
        EXPECT_EQ(records[0].target, "hol_vane_lib::logging");
        EXPECT_EQ(records[0].message, c.message);
    }
}

TEST(PortableLog, WorkedOutOnceForTheProcess) {
    // Comparing addresses proves that both calls return the same object, not two equal results.
    const lg::PortableLog* first = &lg::PORTABLE_LOG();
    EXPECT_EQ(first, &lg::PORTABLE_LOG());
    // The test executable's folder has no flag.
    EXPECT_TRUE(std::holds_alternative<lg::PortableOff>(*first));
}

// ---- the executable's folder --------------------------------------------------

TEST(ExeDir, IsTheFolderOfTheRunningExecutableAndHoldsTheFlags) {
    auto dir = lg::exe_dir();
    ASSERT_TRUE(dir.has_value());
    // The link /proc/self/exe names the running program on Linux, independent of how exe_dir finds
    // it.
    EXPECT_EQ(*dir, fs::canonical("/proc/self/exe").parent_path());

    // A name of our own, so tests running beside us never see it.
    const std::string name = "logging-test-" + std::to_string(getpid()) + ".flag";
    const fs::path flag = *dir / name;
    // Must be absent first, otherwise the next check would prove nothing.
    EXPECT_FALSE(lg::flag_file_exists(name));
    write_file(flag, "");
    EXPECT_TRUE(lg::flag_file_exists(name));
    // The name has to be free before a folder can take it.
    fs::remove(flag);
    fs::create_directory(flag);
    EXPECT_FALSE(lg::flag_file_exists(name)) << "a folder with the flag's name switches nothing on";
    // This folder is not a temporary one, so whatever the test leaves would stay beside the
    // executable.
    fs::remove(flag);
}

// ---- the running log ----------------------------------------------------------

class RunningLog : public ::testing::Test {
protected:
    // The sink and the maximum level belong to the whole process. They are reset here, before the
    // fixture's folder and clock are destroyed, so that later tests start with the log off.
    void TearDown() override {
        host::log::set_sink(nullptr);
        host::log::set_max_level(Level::Off);
    }
    ScopedTz tz_{"MSK-3"};
    TempDir dir_;
    ManualClock clock_{utc(2026, 3, 5, 11, 7, 9, 42'000)};
};

TEST_F(RunningLog, BothFilesGetTheSameFilteredLines) {
    // Not created by the test: start_log has to make all the missing levels itself.
    const fs::path logs = dir_.path() / "data" / "com.holvane.app" / "logs";
    const fs::path exe = dir_.path() / "bin";
    fs::create_directory(exe);
    write_file(exe / "portable.flag", "");
    // Needs the flag in place, so it comes after the file is written.
    auto portable = lg::probe_portable_log(exe);
    // Makes sure that the Debug level seen after the start was set by start_log.
    ASSERT_EQ(host::log::max_level(), Level::Off);

    ASSERT_TRUE(lg::start_log(logs, portable, clock_.fn()).ok());
    EXPECT_EQ(host::log::max_level(), Level::Debug);
    HV_INFO("hol_vane_lib::tray", "[tray] icon created");
    // Passes the maximum level but not the filter, which wants Info or higher from foreign
    // targets.
    HV_DEBUG("host::sql", "not ours, below Info");
    HV_WARN("host::sql", "not ours, at Warn");
    // Debug is in force at this moment, so the change is announced in both files.
    ASSERT_TRUE(lg::set_log_level("info").ok());
    // The filter would accept this target at Debug; it is the new maximum level that stops the
    // line.
    HV_DEBUG("hol_vane_lib::focus", "own debug under info");
    host::Invocation inv;
    inv.cmd = "log";
    // Debug for a page record. It still reaches the files, because page records do not pass
    // through the maximum level.
    inv.args = {{"level", 2}, {"message", "[ui] page debug"}, {"location", "app.ts:3"}};
    ASSERT_TRUE(lg::write_page_record(inv).ok());
    inv.args = {{"level", 1}, {"message", "page trace"}};
    // The call succeeds although the line is dropped further on, where Trace is not written to the
    // files.
    ASSERT_TRUE(lg::write_page_record(inv).ok());

    // Seven records went in and four lines come out, in the order they were written.
    const std::string expected =
        "2026-03-05 14:07:09.042 [INFO] [tray] icon created\n"
        "2026-03-05 14:07:09.042 [WARN] not ours, at Warn\n"
        "2026-03-05 14:07:09.042 [INFO] [log] level set to info\n"
        "2026-03-05 14:07:09.042 [DEBUG] [ui] page debug\n";
    EXPECT_EQ(read_file(logs / "holvane.log"), expected);
    // The copy has another name but must match the main file byte for byte, the announcement
    // included.
    EXPECT_EQ(read_file(exe / "hol-vane.log"), expected);
}

TEST_F(RunningLog, StartFailsWhenTheLogFolderCannotBeMade) {
    // A plain file in the middle of the path makes creating the folder below it fail, whatever
    // rights the user has.
    write_file(dir_.path() / "data", "a file where the folder should be");
    auto r = lg::start_log(dir_.path() / "data" / "logs", lg::PortableOff{}, clock_.fn());
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("cannot create the log folder"), std::string::npos) << r.error();
    EXPECT_EQ(host::log::max_level(), Level::Off) << "a log that failed to start stays off";
}

TEST_F(RunningLog, StartFailsWhenTheLiveFileCannotBeOpened) {
    // Here the log folder can be made, but its file name is taken by a folder, so the start gets
    // one step further and fails at opening.
    fs::create_directories(dir_.path() / "logs" / "holvane.log");
    auto r = lg::start_log(dir_.path() / "logs", lg::PortableOff{}, clock_.fn());
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("cannot open"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("holvane.log"), std::string::npos) << r.error();
}

}  // namespace

// ---- the sink while the process ends -------------------------------------------

namespace {
// Atomic because the ending thread sets it while the logging thread reads it.
std::atomic<bool> g_sink_target_gone{false};

// What a sink writes to; while it is torn down, a thread still logging sees it.
struct GoneWhenDestroyed {
    ~GoneWhenDestroyed() {
        // Raised before the pause, so that a record arriving during the teardown finds it set.
        g_sink_target_gone = true;
        // Holds the teardown open long enough for the other thread to write again; without it the
        // fault could slip by unseen.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
};
}  // namespace

// The key hook's thread is never joined and may log as the process ends (for
// one, its X connection is lost when the server goes away): the sink it writes
// through must not be destroyed under it. The child ends with exit() while a
// thread logs; 3 means a record reached a sink already being torn down.
TEST(LogSink, OutlivesTheProcessEndForThreadsStillLogging) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        host::log::set_sink(
            [target = std::make_shared<GoneWhenDestroyed>()](Level, std::string_view, std::string_view) {
                if (g_sink_target_gone) _exit(3);
            });
        std::thread([] {
            for (;;) host::log::write(Level::Warn, "platform::x11", "X connection to :1 lost");
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
