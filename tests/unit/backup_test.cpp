// Database copies: their names, the skip without a database, pruning to the five
// newest, and the failures, on real files in a scratch directory.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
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

using test_support::read_file;
using test_support::write_file;

// A real database in the write-ahead mode the page uses, merged into its main
// file, holding `marker` and enough rows to fill a few dozen pages.
void write_database(const fs::path& p, const std::string& marker) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    const std::string sql = "PRAGMA journal_mode = WAL;"
                            "CREATE TABLE note (id INTEGER PRIMARY KEY, body TEXT);"
                            "CREATE INDEX note_body ON note (body);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                            " INSERT INTO note (body) SELECT printf('%s row %d', '" + marker + "', i) FROM n;"
                            "PRAGMA wal_checkpoint(TRUNCATE);";
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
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

    void make_database(const std::string& marker = "diary") {
        fs::create_directories(cfg);
        write_database(cfg / "holvane.db", marker);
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
    make_database();
    write_file(cfg / "holvane.db-wal", "journal");
    auto r = bk::backup_database(cfg, at(kNow));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), "holvane-20260102-030405.db");
    // Checking the copy leaves no journal or lock file beside it.
    EXPECT_EQ(names_in(backups), std::set<std::string>{"holvane-20260102-030405.db"});
    EXPECT_EQ(read_file(backups / "holvane-20260102-030405.db"), read_file(cfg / "holvane.db"));
    EXPECT_EQ(backup_messages(Level::Info), std::vector<std::string>{"[backup] created holvane-20260102-030405.db"});
}

TEST_F(Backup, ChecksACopyWhoseFolderNameHoldsAddressCharacters) {
    cfg = dir.path() / "what?is#this%20" / "com.holvane.app";
    backups = cfg / "backups";
    make_database();
    auto r = bk::backup_database(cfg, at(kNow));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(names_in(backups), std::set<std::string>{"holvane-20260102-030405.db"});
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
    make_database();
    fs::create_directories(backups);
    std::vector<std::string> newer;
    for (int i = 1; i <= 5; ++i) {
        newer.push_back(bk::backup_file_name(kNow + std::chrono::hours(i)));
        write_file(backups / newer.back(), "later");
    }
    auto r = bk::backup_database(cfg, at(kNow));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), "holvane-20260102-030405.db");
    EXPECT_EQ(read_file(backups / "holvane-20260102-030405.db"), read_file(cfg / "holvane.db"));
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
    fs::remove(cfg / "holvane.db");
    make_database("second");
    const std::string second = read_file(cfg / "holvane.db");
    ASSERT_NE(read_file(backups / "holvane-20260102-030405.db"), second);
    ASSERT_EQ(bk::backup_database(cfg, at(kNow + std::chrono::milliseconds(400))).value(), "holvane-20260102-030405.db");
    EXPECT_EQ(names_in(backups), std::set<std::string>{"holvane-20260102-030405.db"});
    EXPECT_EQ(read_file(backups / "holvane-20260102-030405.db"), second);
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

// A damaged database (its first page sound, the rest overwritten) or a file
// that is no database at all: the copy is removed, the call fails with SQLite's
// answer, and every copy made before stays, the one of the same second too.
TEST_F(Backup, ACopyThatFailsTheQuickCheckIsRemovedAndTheGoodCopiesStay) {
    make_database();
    std::string damaged = read_file(cfg / "holvane.db");
    std::mt19937 random(19);
    constexpr std::size_t kPage = 4096;
    ASSERT_GT(damaged.size(), 4 * kPage);
    for (std::size_t i = kPage; i < damaged.size(); ++i) damaged[i] = static_cast<char>(random() & 0xff);

    struct Case {
        const char* what;
        std::string content;
        const char* says;
    };
    const Case cases[] = {
        {"random pages after a good header", damaged, ""},
        {"a header alone", "SQLite format 3", "file is not a database"},
        {"no database at all", std::string(3 * kPage, 'x'), "file is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(backups);
        fs::create_directories(backups);
        std::set<std::string> before;
        for (int i = 0; i <= 5; ++i) {
            // i == 0 is a copy made earlier in the same second as the new one.
            const std::string name = bk::backup_file_name(kNow - std::chrono::hours(i));
            before.insert(name);
            write_file(backups / name, "good copy " + std::to_string(i));
        }
        write_file(cfg / "holvane.db", c.content);
        data_test::CapturedLog::instance().clear();

        auto r = bk::backup_database(cfg, at(kNow));
        ASSERT_FALSE(r.ok());
        const std::string prefix =
            "the copy of " + (cfg / "holvane.db").string() + " failed SQLite's quick check and was removed: ";
        ASSERT_EQ(r.error().substr(0, prefix.size()), prefix) << r.error();
        const std::string answer = r.error().substr(prefix.size());
        EXPECT_FALSE(answer.empty());
        EXPECT_NE(answer, "ok");
        EXPECT_NE(answer.find(c.says), std::string::npos) << answer;
        EXPECT_EQ(names_in(backups), before);
        EXPECT_EQ(read_file(backups / bk::backup_file_name(kNow)), "good copy 0");
        EXPECT_EQ(backup_messages(Level::Error), std::vector<std::string>{"[backup] failed: " + r.error()});
        EXPECT_TRUE(backup_messages(Level::Info).empty());
        EXPECT_EQ(read_file(cfg / "holvane.db"), c.content) << "the database itself is never written";
    }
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
