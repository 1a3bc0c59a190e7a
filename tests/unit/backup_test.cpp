// Database copies: their names, the skip without a database, pruning to the five
// newest, and the failures, on real files in a scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "src/backup.h"
#include "tests/unit/data_test_support.h"

namespace {

namespace fs = std::filesystem;
namespace bk = hol_vane_lib::backup;
using std::chrono::system_clock;
using Level = host::log::Level;

// 2026-01-02 03:04:05 UTC
const system_clock::time_point kNow = system_clock::from_time_t(1767323045);

bk::Clock at(system_clock::time_point t) {
    return [t] { return t; };
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

std::vector<std::string> backup_messages(Level level) {
    std::vector<std::string> out;
    for (const auto& r : data_test::CapturedLog::instance().records())
        if (r.target == "hol_vane_lib::backup" && r.level == level) out.push_back(r.message);
    return out;
}

TEST(BackupName, StampIsTheUtcTimeZeroPadded) {
    EXPECT_EQ(bk::backup_file_name(kNow), "holvane-20260102-030405.db");
    EXPECT_EQ(bk::backup_file_name(system_clock::from_time_t(1924991999)), "holvane-20301231-235959.db");
    EXPECT_TRUE(bk::is_backup_file_name(bk::backup_file_name(kNow)));
}

TEST(BackupName, AcceptsExactlyTheCopyLayout) {
    const std::pair<const char*, bool> cases[] = {
        {"holvane-20260102-030405.db", true},
        {"holvane-20261302-999999.db", true},  // digits only, not ranges
        {"holvane-2026.db", false},
        {"Holvane-20260102-030405.db", false},
        {"holvane-2026010a-030405.db", false},
        {"holvane-20260102_030405.db", false},
        {"holvane-20260102-030405.DB", false},
        {"holvane-20260102-0304050.db", false},
        {"holvane-20260102-03040.db", false},
        {"xholvane-20260102-030405.db", false},
        {"holvane-20260102-030405.dbx", false},
        {"holvane-20260102--30405.db", false},
        {"", false},
    };
    for (auto [name, ok] : cases) EXPECT_EQ(bk::is_backup_file_name(name), ok) << name;
}

class Backup : public ::testing::Test {
protected:
    void SetUp() override { data_test::CapturedLog::instance().clear(); }

    data_test::TempDir dir;
    fs::path cfg = dir.path() / "com.holvane.app";
    fs::path backups = cfg / "backups";

    void make_database(const std::string& content = "SQLite format 3") {
        fs::create_directories(cfg);
        write_file(cfg / "holvane.db", content);
    }
};

TEST_F(Backup, SkipsWithoutADatabaseAndCreatesNothing) {
    for (bool db_is_folder : {false, true}) {
        if (db_is_folder) fs::create_directories(cfg / "holvane.db");
        data_test::CapturedLog::instance().clear();
        auto r = bk::backup_database(cfg, at(kNow));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value(), std::nullopt);
        EXPECT_FALSE(fs::exists(backups));
        EXPECT_EQ(backup_messages(Level::Info),
                  std::vector<std::string>{"[backup] skipped, no database yet in " + cfg.string()});
    }
}

TEST_F(Backup, CopiesOnlyTheMainFile) {
    make_database("main file");
    write_file(cfg / "holvane.db-wal", "journal");
    auto r = bk::backup_database(cfg, at(kNow));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), "holvane-20260102-030405.db");
    EXPECT_EQ(names_in(backups), std::set<std::string>{"holvane-20260102-030405.db"});
    EXPECT_EQ(read_file(backups / "holvane-20260102-030405.db"), "main file");
    EXPECT_EQ(backup_messages(Level::Info), std::vector<std::string>{"[backup] created holvane-20260102-030405.db"});
}

TEST_F(Backup, KeepsTheFiveNewestWellFormedCopies) {
    // Decoys that look close to a copy but are never counted or deleted.
    const std::vector<std::string> decoys = {"notes.txt", "holvane-2020.db", "HOLVANE-20200101-000000.db",
                                             "holvane-2020010x-000000.db"};
    const std::string decoy_folder = "holvane-19990101-000000.db";

    struct Case {
        int before;
        int removed;
    };
    for (auto [before, removed] : {Case{0, 0}, Case{4, 0}, Case{5, 1}, Case{6, 2}}) {
        SCOPED_TRACE(before);
        fs::remove_all(cfg);
        make_database();
        fs::create_directories(backups / decoy_folder);
        for (const auto& d : decoys) write_file(backups / d, "decoy");
        std::vector<std::string> old;
        for (int i = 0; i < before; ++i) {
            old.push_back(bk::backup_file_name(kNow - std::chrono::hours(24 * (before - i))));
            write_file(backups / old.back(), "old");
        }
        data_test::CapturedLog::instance().clear();

        auto r = bk::backup_database(cfg, at(kNow));
        ASSERT_TRUE(r.ok()) << r.error();

        std::set<std::string> expected(decoys.begin(), decoys.end());
        expected.insert(decoy_folder);
        expected.insert("holvane-20260102-030405.db");
        std::vector<std::string> expected_logs;
        for (int i = 0; i < before; ++i) {
            if (i < removed)
                expected_logs.push_back("[backup] removed old backup " + old[i]);
            else
                expected.insert(old[i]);
        }
        expected_logs.push_back("[backup] created holvane-20260102-030405.db");
        EXPECT_EQ(names_in(backups), expected);
        EXPECT_EQ(backup_messages(Level::Info), expected_logs);
    }
}

TEST_F(Backup, NeverPrunesTheCopyJustMadeWhenTheClockWentBack) {
    make_database("today");
    fs::create_directories(backups);
    std::vector<std::string> newer;
    for (int i = 1; i <= 5; ++i) {
        newer.push_back(bk::backup_file_name(kNow + std::chrono::hours(i)));
        write_file(backups / newer.back(), "later");
    }
    auto r = bk::backup_database(cfg, at(kNow));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), "holvane-20260102-030405.db");
    EXPECT_EQ(read_file(backups / "holvane-20260102-030405.db"), "today");
    // The new copy plus the four newest others.
    std::set<std::string> expected(newer.begin() + 1, newer.end());
    expected.insert("holvane-20260102-030405.db");
    EXPECT_EQ(names_in(backups), expected);
    EXPECT_EQ(backup_messages(Level::Info), (std::vector<std::string>{"[backup] removed old backup " + newer[0],
                                                                      "[backup] created holvane-20260102-030405.db"}));
}

TEST_F(Backup, ASecondCopyInTheSameSecondReplacesTheFirst) {
    make_database("first");
    ASSERT_EQ(bk::backup_database(cfg, at(kNow)).value(), "holvane-20260102-030405.db");
    write_file(cfg / "holvane.db", "second");
    ASSERT_EQ(bk::backup_database(cfg, at(kNow + std::chrono::milliseconds(400))).value(), "holvane-20260102-030405.db");
    EXPECT_EQ(names_in(backups), std::set<std::string>{"holvane-20260102-030405.db"});
    EXPECT_EQ(read_file(backups / "holvane-20260102-030405.db"), "second");
}

TEST_F(Backup, AFailedCopyIsReportedAndPrunesNothing) {
    make_database();
    fs::create_directories(backups);
    std::set<std::string> before;
    for (int i = 1; i <= 6; ++i) {
        const std::string name = bk::backup_file_name(kNow - std::chrono::hours(i));
        before.insert(name);
        write_file(backups / name, "old");
    }
    // A folder where the copy should go: the destination cannot be written.
    const auto destination = backups / "holvane-20260102-030405.db";
    fs::create_directories(destination / "inside");
    before.insert(destination.filename().string());

    auto r = bk::backup_database(cfg, at(kNow));
    ASSERT_FALSE(r.ok());
    const std::string prefix = "cannot copy " + (cfg / "holvane.db").string() + " to " + destination.string() + ": ";
    EXPECT_EQ(r.error().substr(0, prefix.size()), prefix) << r.error();
    EXPECT_EQ(names_in(backups), before);
    EXPECT_EQ(backup_messages(Level::Error), std::vector<std::string>{"[backup] failed: " + r.error()});
    EXPECT_TRUE(backup_messages(Level::Info).empty());
}

TEST_F(Backup, ABackupsPathThatIsAFileFailsTheCall) {
    make_database();
    write_file(backups, "not a folder");
    auto r = bk::backup_database(cfg, at(kNow));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("cannot create " + backups.string() + ": ", 0), 0u) << r.error();
    EXPECT_EQ(backup_messages(Level::Error), std::vector<std::string>{"[backup] failed: " + r.error()});
}

}  // namespace
