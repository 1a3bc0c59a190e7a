// The size-limited log file on a real folder: when it moves aside, what the
// moved files are called, how many remain, and what a failure costs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <atomic>
#include <cstring>
#include <regex>
#include <set>
#include <thread>

#include "src/logging/file.h"
#include "tests/unit/logging_test_support.h"

namespace {

using namespace logging_test;
using hol_vane_lib::logging::LogTargets;
using hol_vane_lib::logging::RotatingFile;
using hol_vane_lib::logging::RotationLimits;
using namespace std::chrono_literals;

// Gives each test an empty folder, a fixed time zone and a clock that stands still until the test
// moves it. Two rotations without an advance in between therefore want the same dated name, which
// some tests rely on and others avoid by advancing a second.
class LogFile : public ::testing::Test {
protected:
    // Opens the log in the test folder. A refusal is recorded as a failure and gives a null
    // pointer, so callers assert the result before using it.
    std::unique_ptr<RotatingFile> open_file(RotationLimits limits = {}) {
        auto r = RotatingFile::open(dir_.path(), "holvane", clock_.fn(), limits);
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? std::move(r).value() : nullptr;
    }
    fs::path live() const { return dir_.path() / "holvane.log"; }
    fs::path at(const char* name) const { return dir_.path() / name; }

    // In a POSIX TZ string the sign is reversed: "MSK-3" lies three hours ahead of UTC, which
    // turns 11:07 into 14:07 in the names.
    ScopedTz tz_{"MSK-3"};  // rotated names carry local time
    TempDir dir_;
    // The 500'000 microseconds show up as ".500" in the formatted lines.
    ManualClock clock_{utc(2026, 3, 5, 11, 7, 9, 500'000)};  // 14:07:09 local
};

// A live file of `existing` bytes gets a line of `line` bytes, newline included; `moves` tells
// whether the file must be set aside before the line is written.
struct SizeCase {
    std::uint64_t existing;
    std::size_t line;
    bool moves;
};

// The file moves when its size plus the line exceeds 5,000,000 and it is not empty: 4,999,999 + 1
// stays, 4,999,999 + 2 moves. The check comes before the write, so a line is not split between two
// files.
TEST_F(LogFile, LineThatWouldPassTheLimitMovesTheFileFirst) {
    const SizeCase cases[] = {
        {4'999'990, 20, true},   // 5,000,010 would be past the limit
        {4'999'980, 20, false},  // exactly 5,000,000 is still allowed
        {4'999'999, 1, false},  {4'999'999, 2, true},
        {0, 6'000'000, false},  // one long line goes whole into an empty file
    };
    for (const auto& c : cases) {
        // The clock stands still, so every case would rotate to the same name; leftovers of the
        // case before would spoil the checks.
        for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove(e.path());
        if (c.existing > 0) write_file(live(), std::string(c.existing, 'a'));
        auto file = open_file();
        ASSERT_TRUE(file);
        // One byte is left for the newline, so the line is exactly c.line bytes long.
        const std::string line = std::string(c.line - 1, 'b') + "\n";
        ASSERT_TRUE(file->write(line).ok());
        const auto moved = at("holvane_2026-03-05_14-07-09.log");
        const std::string what = std::to_string(c.existing) + " + " + std::to_string(c.line);
        if (c.moves) {
            // The old content moved as it was, and the line that triggered the move begins the new
            // live file.
            EXPECT_EQ(fs::file_size(moved), c.existing) << what;
            EXPECT_EQ(read_file(live()), line) << what;
        } else {
            EXPECT_FALSE(fs::exists(moved)) << what;
            EXPECT_EQ(fs::file_size(live()), c.existing + c.line) << what;
        }
    }
}

// Opening is stricter than writing: a file of exactly 5,000,000 bytes may come about through a
// write, but at start it is moved at once, since no further line could fit.
TEST_F(LogFile, FileAlreadyAtTheLimitMovesAtStart) {
    for (std::uint64_t existing : {6'000'000ull, 5'000'000ull}) {
        for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove(e.path());
        write_file(live(), std::string(existing, 'a'));
        auto file = open_file();
        ASSERT_TRUE(file);
        EXPECT_EQ(fs::file_size(at("holvane_2026-03-05_14-07-09.log")), existing);
        EXPECT_EQ(fs::file_size(live()), 0u) << "moved before the first line of the run";
        ASSERT_TRUE(file->write("first\n").ok());
        EXPECT_EQ(read_file(live()), "first\n");
    }
}

// The first write fills the empty file at 14:07:09. Each later one finds 100 bytes, so 100 + 100
// passes the limit and the full file moves under the time of that write: 14:07:10 up to 14:07:14.
// Five dated files exceed the four to keep, and 14:07:10 goes.
TEST_F(LogFile, FourNewestDatedFilesRemain) {
    auto file = open_file({.max_bytes = 100, .keep = 4});
    ASSERT_TRUE(file);
    const std::string full(100, 'x');
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(file->write(full).ok());
        // Gives the next rotation a name of its own; within the same second the earlier file would
        // be pushed to .bak.
        clock_.advance(1s);
    }
    // Six full files: the first five moved aside, the oldest of them deleted.
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{
                                         "holvane.log",
                                         "holvane_2026-03-05_14-07-11.log",
                                         "holvane_2026-03-05_14-07-12.log",
                                         "holvane_2026-03-05_14-07-13.log",
                                         "holvane_2026-03-05_14-07-14.log",
                                     }));
}

// The same course with the limits left at their defaults, which pins them to 5,000,000 bytes and
// four dated files.
TEST_F(LogFile, DefaultLimitsFiveRotationsLeaveFour) {
    auto file = open_file();
    ASSERT_TRUE(file);
    const std::string big(5'000'000, 'x');
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(file->write(big).ok());
        clock_.advance(1s);
    }
    auto names = names_in(dir_.path());
    // Four dated files and the live one. The live file comes first because "." sorts before "_".
    EXPECT_EQ(names.size(), 5u);
    EXPECT_EQ(names.front(), "holvane.log");
    EXPECT_EQ(names[1], "holvane_2026-03-05_14-07-11.log");
}

// Opening alone prunes; no line is written. Six names count as rotated, since whatever non-empty
// text follows the underscore will do, a date or not. Four may stay, so the two that sort lowest
// are deleted, while "2027" and "x" sort after the full dates of 2026 and survive.
TEST_F(LogFile, PruningAtStartCountsOnlyRotatedNamesOfTheStem) {
    for (const char* name :
         {"holvane_2026-01-01_00-00-00.log", "holvane_2026-01-02_00-00-00.log", "holvane_2026-02-01_00-00-00.log",
          "holvane_2025-12-31_23-59-59.log", "holvane_x.log", "holvane_2027.log"})
        write_file(at(name), "old\n");
    // Not rotated files of this stem: never counted, never deleted.
    for (const char* name : {"holvane_.log", "holvane_2020-01-01_00-00-00.log.bak", "holvanex_2020.log",
                             "hol-vane_2020-01-01_00-00-00.log", "holvane_2020.txt", "other.log"})
        write_file(at(name), "keep\n");
    // A folder with a fitting name. It sorts before all the dated files, so if folders were
    // counted it would be the first to go.
    fs::create_directory(at("holvane_1999-dir.log"));
    auto file = open_file();
    ASSERT_TRUE(file);
    // Ordered by the text after the underscore: "2025...", "2026-01-01..." go first.
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{
                                         "hol-vane_2020-01-01_00-00-00.log",
                                         "holvane.log",
                                         "holvane_.log",
                                         "holvane_1999-dir.log",
                                         "holvane_2020-01-01_00-00-00.log.bak",
                                         "holvane_2020.txt",
                                         "holvane_2026-01-02_00-00-00.log",
                                         "holvane_2026-02-01_00-00-00.log",
                                         "holvane_2027.log",
                                         "holvane_x.log",
                                         "holvanex_2020.log",
                                         "other.log",
                                     }));
}

// A rotation that finds its dated name taken renames the file there to .bak first, replacing an
// older .bak. With a limit of 10 bytes and lines of 9 or 10, every write after the first rotates.
TEST_F(LogFile, NameClashMovesTheEarlierFileToBak) {
    auto file = open_file({.max_bytes = 10, .keep = 4});
    ASSERT_TRUE(file);
    write_file(at("holvane_2026-03-05_14-07-09.log.bak"), "older bak\n");
    ASSERT_TRUE(file->write("first-10\n").ok());
    ASSERT_TRUE(file->write("second-10\n").ok());  // moves "first" at 14:07:09
    ASSERT_TRUE(file->write("third-10\n").ok());   // the same second: "first" goes to .bak
    EXPECT_EQ(read_file(at("holvane_2026-03-05_14-07-09.log.bak")), "first-10\n") << "the older .bak is replaced";
    EXPECT_EQ(read_file(at("holvane_2026-03-05_14-07-09.log")), "second-10\n");
    EXPECT_EQ(read_file(live()), "third-10\n");

    // .bak files are never counted: four dated files stay beside it.
    for (int i = 0; i < 5; ++i) {
        // Five more rotations, at 14:07:10 up to 14:07:14. With the 14:07:09 file that makes six
        // dated files, and pruning leaves the last four. The .bak stays even though the dated file
        // it was named after is gone.
        clock_.advance(1s);
        ASSERT_TRUE(file->write("more-line\n").ok());
    }
    auto names = names_in(dir_.path());
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".log.bak"); }),
              1);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.starts_with("holvane_") && n.ends_with(".log"); }),
              4);
}

// Two files share one LogTargets and the same limits, but the rotation is made to fail in one
// folder only. The failing file is added first, so the line reaching the second one shows that the
// loop over the targets goes on after a failure.
TEST_F(LogFile, FailedRotationLosesThatLineForThisFileOnly) {
    TempDir other_dir;
    auto other = RotatingFile::open(other_dir.path(), "holvane", clock_.fn(), {.max_bytes = 10, .keep = 4});
    ASSERT_TRUE(other.ok());
    auto file = RotatingFile::open(dir_.path(), "holvane", clock_.fn(), {.max_bytes = 10, .keep = 4});
    ASSERT_TRUE(file.ok());
    // Kept because ownership moves into targets below; the pointer stays valid as long as targets
    // lives.
    RotatingFile* file_ptr = file.value().get();
    LogTargets targets(clock_.fn());
    targets.add(std::move(file).value());
    targets.add(std::move(other).value());

    // The dated name is taken by a folder whose ".bak" is a folder that is not
    // empty: the clash cannot be moved aside, so the rotation fails.
    fs::create_directories(at("holvane_2026-03-05_14-07-09.log.bak/x"));
    // A folder, not a file, holds the dated name. It cannot replace the .bak folder, which has a
    // subfolder in it.
    fs::create_directory(at("holvane_2026-03-05_14-07-09.log"));
    testing::internal::CaptureStderr();
    targets.write(host::log::Level::Info, "hol_vane_lib", "one");
    targets.write(host::log::Level::Info, "hol_vane_lib", "two");
    const std::string err = testing::internal::GetCapturedStderr();
    // The failure is reported on stderr and names the path that was in the way.
    EXPECT_NE(err.find("holvane_2026-03-05_14-07-09.log"), std::string::npos) << err;

    // Each formatted line has 35 bytes, far over the limit of 10. The first still goes whole into
    // the empty file, and the second needs a rotation.
    const std::string one = "2026-03-05 14:07:09.500 [INFO] one\n";
    const std::string two = "2026-03-05 14:07:09.500 [INFO] two\n";
    EXPECT_EQ(read_file(live()), one) << "'two' is lost here";
    EXPECT_EQ(read_file(other_dir.path() / "holvane_2026-03-05_14-07-09.log"), one);
    EXPECT_EQ(read_file(other_dir.path() / "holvane.log"), two) << "the other file is not affected";

    // A later line is tried again and gets through once the name is free.
    clock_.advance(1s);
    // Written straight to the file, past LogTargets, so the text arrives without time and level.
    // The advanced second gives a dated name that nothing occupies.
    EXPECT_TRUE(file_ptr->write("three\n").ok());
    EXPECT_EQ(read_file(at("holvane_2026-03-05_14-07-10.log")), one);
    EXPECT_EQ(read_file(live()), "three\n");
}

// Makes a write fail inside an open log file and checks both ways out: write returns the error,
// write_line puts it on stderr.
TEST_F(LogFile, FailedWriteIsReportedEveryTime) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to make writes fail";
    auto file = open_file();
    ASSERT_TRUE(file);
    // The open live file is swapped, under its descriptor, for a device that is always full.
    int live_fd = -1;
    // The file does not expose its descriptor, so it is found through /proc: the entry whose link
    // points at the live file is the one.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        // Uses the overload that does not throw, so an entry that cannot be read is passed over.
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) == live()) live_fd = std::stoi(e.path().filename().string());
    }
    ASSERT_GE(live_fd, 0);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // dup2 closes the log file behind that number and puts the device there. The RotatingFile
    // keeps using the same number and notices nothing until it writes.
    ASSERT_GE(::dup2(full, live_fd), 0);
    ::close(full);
    auto r = file->write("lost\n");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("cannot write"), std::string::npos) << r.error();
    // The system's error number is part of the message, in parentheses.
    EXPECT_NE(r.error().find("(" + std::to_string(ENOSPC) + ")"), std::string::npos) << r.error();
    testing::internal::CaptureStderr();
    file->write_line("also lost\n");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
}

// What another program may have put where the log goes: the log writes,
// moves and prunes only files of its own folder, never through a link, and
// refuses a folder or a live file it would have to follow to reach.
TEST_F(LogFile, PlantedLinksAndOddFilesAreNeverFollowed) {
    TempDir elsewhere;
    const fs::path target = elsewhere.path() / "precious";
    // One obstacle: how to set it up in a fresh folder, and the piece of text the refusal must
    // contain.
    struct Plant {
        const char* what;
        std::function<void(const fs::path& folder)> plant;
        std::string refusal;  // empty: the file opens
    };
    const Plant plants[] = {
        {"a link at the live file", [&](const fs::path& f) { fs::create_symlink(target, f / "holvane.log"); },
         "it is a symbolic link"},
        {"a dangling link at the live file",
         [&](const fs::path& f) { fs::create_symlink(elsewhere.path() / "new", f / "holvane.log"); },
         "it is a symbolic link"},
        {"a pipe at the live file", [&](const fs::path& f) { ASSERT_EQ(mkfifo((f / "holvane.log").c_str(), 0600), 0); },
         "it is not a regular file"},
        {"a folder at the live file", [&](const fs::path& f) { fs::create_directory(f / "holvane.log"); },
         "Is a directory"},
        {"the folder itself a link",
         [&](const fs::path& f) {
             // The empty folder has to go first, as a link cannot be created at a name in use.
             fs::remove(f);
             fs::create_symlink(elsewhere.path(), f);
         },
         "is a symbolic link, not a folder"},
    };
    for (const auto& p : plants) {
        TempDir root;
        const fs::path folder = root.path() / "logs";
        fs::create_directory(folder);
        // Written anew in every round, so damage done by one obstacle is not blamed on the next.
        write_file(target, "keep me\n");
        p.plant(folder);
        auto r = RotatingFile::open(folder, "holvane", clock_.fn());
        ASSERT_FALSE(r.ok()) << p.what;
        EXPECT_NE(r.error().find(p.refusal), std::string::npos) << p.what << ": " << r.error();
        EXPECT_EQ(read_file(target), "keep me\n") << p.what;
        // Opening through the dangling link would have created this file, and opening inside the
        // linked folder would have created the one checked below.
        EXPECT_FALSE(fs::exists(elsewhere.path() / "new")) << p.what;
        EXPECT_FALSE(fs::exists(elsewhere.path() / "holvane.log")) << p.what;
    }

    // Links with rotated names are not counted, pruned or followed; a link at
    // the dated name a rotation takes is moved aside as a name, not written.
    write_file(target, "keep me\n");
    for (const char* name : {"holvane_2020-01-01_00-00-00.log", "holvane_2026-03-05_14-07-09.log"})
        fs::create_symlink(target, at(name));
    // With one dated file to keep, a counted link would push the number over the limit, and the
    // 2020 link, sorting first, would be deleted.
    auto file = open_file({.max_bytes = 10, .keep = 1});
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("0123456789\n").ok());
    // This write rotates at 14:07:09, the name one of the links holds. The link itself is renamed
    // to .bak, still pointing at the target, and the full live file takes its place.
    ASSERT_TRUE(file->write("next\n").ok());
    EXPECT_EQ(read_file(target), "keep me\n");
    EXPECT_TRUE(fs::is_symlink(at("holvane_2020-01-01_00-00-00.log")));
    EXPECT_TRUE(fs::is_symlink(at("holvane_2026-03-05_14-07-09.log.bak")));
    EXPECT_EQ(read_file(at("holvane_2026-03-05_14-07-09.log")), "0123456789\n");
    EXPECT_EQ(read_file(live()), "next\n");
}

// The log is the player's own: folders it makes and files it makes are his
// alone, and a file an earlier version left readable by others is made so.
TEST_F(LogFile, FoldersAndFilesAreTheOwnersOnly) {
    // Gives the permission bits alone, without the file type that st_mode also holds.
    auto mode = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    // A fixed umask makes the outcome independent of the caller's. 022 would let 0755 and 0644
    // through, so the stricter modes below must come from the log code itself.
    const mode_t umask_was = ::umask(022);
    // None of these three levels exists yet, and each one created on the way is checked, not just
    // the last.
    const fs::path folder = dir_.path() / "share" / "com.holvane.app" / "logs";
    auto made = RotatingFile::open(folder, "holvane", clock_.fn(), {.max_bytes = 10, .keep = 4});
    ASSERT_TRUE(made.ok()) << made.error();
    for (const fs::path& f : {folder, folder.parent_path(), folder.parent_path().parent_path()})
        EXPECT_EQ(mode(f), 0700u) << f;
    ASSERT_TRUE(made.value()->write("0123456789\n").ok());
    // The 11 bytes already there exceed the limit of 10, so this write rotates and leaves both a
    // moved file and a newly created live one to check.
    ASSERT_TRUE(made.value()->write("rotated\n").ok());
    EXPECT_EQ(mode(folder / "holvane.log"), 0600u);
    EXPECT_EQ(mode(folder / "holvane_2026-03-05_14-07-09.log"), 0600u);

    write_file(at("holvane.log"), "old\n");
    // Sets the wider mode explicitly; opening must narrow the file although it did not create it.
    fs::permissions(at("holvane.log"), fs::perms(0644));
    auto existing = open_file();
    ASSERT_TRUE(existing);
    EXPECT_EQ(mode(at("holvane.log")), 0600u);
    ::umask(umask_was);
}

// Eight threads write 2000 lines each while the file rotates again and again; afterwards all files
// together must hold exactly those lines.
TEST_F(LogFile, LinesFromManyThreadsStayWholeAcrossRotations) {
    // A second passes on every reading, so no two rotations share a name.
    auto ticks = std::make_shared<std::atomic<int>>(0);
    const auto start = *clock_.now;
    hol_vane_lib::logging::Clock ticking = [ticks, start] { return start + std::chrono::seconds(ticks->fetch_add(1)); };
    LogTargets targets(ticking);
    // A line has at most 81 bytes, so at least 50 fit into 4096 and the 16,000 lines need about
    // 320 files. Keeping 1000 means none is pruned, which would look like lost lines.
    auto file = RotatingFile::open(dir_.path(), "holvane", ticking, {.max_bytes = 4096, .keep = 1000});
    ASSERT_TRUE(file.ok());
    targets.add(std::move(file).value());
    constexpr int kThreads = 8, kLines = 2000;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    // The number t is captured by value, as the loop changes it while the threads already run.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                targets.write(host::log::Level::Info, "hol_vane_lib",
                              fmt::format("t{} i{} {}", t, i, std::string(40, 'p')));
        });
    for (auto& th : threads) th.join();

    // Every line whole, in exactly one file, none missing; each under the limit.
    std::set<std::string> seen;
    // The date is fixed, so the ticking clock must not reach midnight; from 14:07:09 that leaves
    // 35,571 readings. Whole seconds are added, hence the constant .500. A single digit after "t"
    // allows ten threads at most.
    const std::regex shape(R"(2026-03-05 \d\d:\d\d:\d\d\.500 \[INFO\] t\d i\d+ p{40})");
    for (const auto& e : fs::directory_iterator(dir_.path())) {
        const std::string text = read_file(e.path());
        EXPECT_LE(text.size(), 4096u);
        // A file that ends without a newline would mean a line cut by a rotation.
        EXPECT_TRUE(text.empty() || text.back() == '\n');
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            ASSERT_TRUE(std::regex_match(line, shape)) << line;
            // The time stamp is cut off before comparing. Thread and line number identify a line,
            // so one written twice at different times is still caught.
            EXPECT_TRUE(seen.insert(line.substr(line.find("] "))).second) << "twice: " << line;
        }
    }
    // With duplicates ruled out above, the full count proves that no line is missing.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

// Both trace lines are dropped, whatever their source. At debug level the source decides: the line
// from "host::http" is held back and the one from "webview::a.ts" passes. Comparing the whole file
// shows that nothing else got in.
TEST_F(LogFile, PluginLevelDropsTraceAndFilterApplies) {
    LogTargets targets(clock_.fn());
    auto file = open_file();
    ASSERT_TRUE(file);
    targets.add(std::move(file));
    targets.write(host::log::Level::Trace, "webview", "trace from the page");
    targets.write(host::log::Level::Trace, "hol_vane_lib", "own trace");
    targets.write(host::log::Level::Debug, "host::http", "platform debug");
    targets.write(host::log::Level::Debug, "webview::a.ts", "page debug");
    EXPECT_EQ(read_file(live()), "2026-03-05 14:07:09.500 [DEBUG] page debug\n");
}

TEST(StdoutLog, ReaderGoneIsReportedOnceAndDoesNotEndTheProgram) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ::close(pipe_fds[0]);  // nobody reads: a write raises SIGPIPE unless handled
    // Empties the stdio buffer while stdout still leads to the real output; pending text would
    // otherwise go into the dead pipe.
    std::fflush(stdout);
    // Keeps the real stdout reachable so that it can be put back afterwards.
    const int saved_stdout = dup(STDOUT_FILENO);
    ASSERT_GE(saved_stdout, 0);
    dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[1]);

    testing::internal::CaptureStderr();
    hol_vane_lib::logging::StdoutTarget target;
    target.write_line("one\n");
    // Fails like the first line but must add nothing to stderr: the comparison below allows for a
    // single message.
    target.write_line("two\n");
    const std::string err = testing::internal::GetCapturedStderr();

    // Restored before the check, so that the test framework can print its result.
    dup2(saved_stdout, STDOUT_FILENO);
    ::close(saved_stdout);
    EXPECT_EQ(err, "log: cannot write to standard output: " + std::string(std::strerror(EPIPE)) + " (" +
                       std::to_string(EPIPE) + ")\n");
}

}  // namespace
