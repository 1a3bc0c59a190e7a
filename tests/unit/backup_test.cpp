// Database copies: their names, the skip without a database, pruning to the five
// newest, and the failures, on real files in a scratch directory.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <latch>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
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

// Runs the backup call on real SQLite files in a scratch folder, then compares the folder's names,
// the files' bytes and the logged lines with what is expected. The time comes in through at(),
// which freezes it, so the copy's name is known beforehand. The fixture gives each test its own
// configuration folder and clears the log, which the whole process shares. Tests that run several
// rounds reset the folders themselves before each. Helpers write either a plain table with an
// index or a journal of runs, since the number of runs also decides which copies may be pruned.
bk::Clock at(system_clock::time_point t) {
    return [t] { return t; };
}

using test_support::read_file;
using test_support::write_file;

// A real database in the write-ahead mode the page uses, merged into its main
// file, holding `marker` and enough rows to fill a few dozen pages (`rows` of
// them; 2,000 make about 100 KiB, 200,000 some 16 MiB).
void write_database(const fs::path& p, const std::string& marker, int rows = 2000) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    // The marker goes between single quotes in the SQL, so it must not contain one. The closing
    // checkpoint moves all pages from the write-ahead log into the main file; without it,
    // comparing the main file's bytes would miss rows.
    const std::string sql =
        "PRAGMA journal_mode = WAL;"
        "CREATE TABLE note (id INTEGER PRIMARY KEY, body TEXT);"
        "CREATE INDEX note_body ON note (body);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(rows) +
        ")"
        " INSERT INTO note (body) SELECT printf('%s row %d', '" +
        marker +
        "', i) FROM n;"
        "PRAGMA wal_checkpoint(TRUNCATE);";
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // SQLite allocated the message, so SQLite must free it; a null pointer is accepted when there
    // was no error.
    sqlite3_free(err);
    sqlite3_close(db);
}

// Folders and links are listed too, so a leftover of any kind shows up in a comparison. The folder
// must exist, or the iterator throws.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Keeps the order in which the lines were logged, which some tests compare. Lines of other targets
// are dropped, as the log is shared by the process.
std::vector<std::string> backup_messages(Level level) {
    std::vector<std::string> out;
    for (const auto& r : data_test::CapturedLog::instance().records())
        if (r.target == "hol_vane_lib::backup" && r.level == level) out.push_back(r.message);
    return out;
}

TEST(BackupName, StampIsTheUtcTimeZeroPadded) {
    EXPECT_EQ(bk::backup_file_name(kNow), "holvane-20260102-030405.db");
    // This is the last second of 2030 in UTC; in a local time zone the stamp would show another
    // hour and mostly another year or day.
    EXPECT_EQ(bk::backup_file_name(system_clock::from_time_t(1924991999)), "holvane-20301231-235959.db");
    EXPECT_TRUE(bk::is_backup_file_name(bk::backup_file_name(kNow)));
}

// The layout is "holvane-", eight digits, a hyphen, six digits and ".db", 26 characters in all.
// The cases miss it by one character in length, by letter case, or by a non-digit in a digit's
// place.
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

// GoogleTest makes a new object for each test, so each gets its own scratch folder. The order of
// the members matters: cfg is built from dir, and backups from cfg.
class Backup : public ::testing::Test {
protected:
    void SetUp() override { data_test::CapturedLog::instance().clear(); }

    data_test::TempDir dir;
    fs::path cfg = dir.path() / "com.holvane.app";
    fs::path backups = cfg / "backups";

    // Reads cfg when called, so a test that moves cfg must do so first. The file must not exist
    // yet, because the SQL creates its table unconditionally.
    void make_database(const std::string& marker = "diary", int rows = 2000) {
        fs::create_directories(cfg);
        write_database(cfg / "holvane.db", marker, rows);
    }
};

TEST_F(Backup, SkipsWithoutADatabaseAndCreatesNothing) {
    // The first round has not even a configuration folder; the second has a folder under the
    // database's name. Both count as no database, which is a success with an empty value and not
    // an error.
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
    // Written after make_database, whose closing connection has already cleaned up its own log
    // file. Bytes from this one must not reach the copy.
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
    // In SQLite's URI file names, ? starts the parameters, # a fragment and % an escape, so an
    // unescaped path would open some other file. Both members are reassigned because backups was
    // computed from the old cfg.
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
    // The name fits the layout and its stamp is the oldest of all, so only being a folder keeps it
    // from being counted and pruned.
    const std::string decoy_folder = "holvane-19990101-000000.db";

    struct Case {
        int before;
        int removed;
    };
    // With the new copy included, five stay: 5 before makes 6, so one goes; 6 before makes 7, so
    // two go.
    for (auto [before, removed] : {Case{0, 0}, Case{4, 0}, Case{5, 1}, Case{6, 2}}) {
        SCOPED_TRACE(before);
        fs::remove_all(cfg);
        make_database();
        fs::create_directories(backups / decoy_folder);
        for (const auto& d : decoys) write_file(backups / d, "decoy");
        std::vector<std::string> old;
        for (int i = 0; i < before; ++i) {
            // Oldest first: with `before` at 6, index 0 is six days back, 2025-12-27, and index 5
            // is one day back. The first `removed` entries are therefore the ones that must go.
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
        // The line about the new copy comes after those about removals, and the comparison below
        // holds that order.
        expected_logs.push_back("[backup] created holvane-20260102-030405.db");
        EXPECT_EQ(names_in(backups), expected);
        EXPECT_EQ(backup_messages(Level::Info), expected_logs);
    }
}

TEST_F(Backup, NeverPrunesTheCopyJustMadeWhenTheClockWentBack) {
    make_database();
    fs::create_directories(backups);
    std::vector<std::string> newer;
    // The stamps run from 04:04:05 to 08:04:05, all later than the new copy's 03:04:05. Sorted by
    // name the new copy is the oldest of six, so pruning by age alone would delete it at once.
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
    // The old file has to go first, or creating the table again would fail.
    fs::remove(cfg / "holvane.db");
    make_database("second");
    const std::string second = read_file(cfg / "holvane.db");
    // Makes sure the two databases differ in bytes; otherwise the last comparison would pass even
    // if the first copy had stayed.
    ASSERT_NE(read_file(backups / "holvane-20260102-030405.db"), second);
    // The stamp has whole seconds, so 400 milliseconds later still gives the same name.
    ASSERT_EQ(bk::backup_database(cfg, at(kNow + std::chrono::milliseconds(400))).value(),
              "holvane-20260102-030405.db");
    EXPECT_EQ(names_in(backups), std::set<std::string>{"holvane-20260102-030405.db"});
    EXPECT_EQ(read_file(backups / "holvane-20260102-030405.db"), second);
}

TEST_F(Backup, AFailedCopyIsReportedAndPrunesNothing) {
    make_database();
    fs::create_directories(backups);
    std::set<std::string> before;
    // Six copies are more than the five kept, so any pruning after the failure would show.
    for (int i = 1; i <= 6; ++i) {
        const std::string name = bk::backup_file_name(kNow - std::chrono::hours(i));
        before.insert(name);
        write_file(backups / name, "old");
    }
    // A folder where the copy should go: the destination cannot be written.
    const auto destination = backups / "holvane-20260102-030405.db";
    // The inner folder keeps the destination from being empty, so a plain remove could not clear
    // the way either.
    fs::create_directories(destination / "inside");
    before.insert(destination.filename().string());

    auto r = bk::backup_database(cfg, at(kNow));
    ASSERT_FALSE(r.ok());
    // Only the start of the text is compared, because what follows is the cause and may vary by
    // system.
    const std::string prefix = "cannot copy " + (cfg / "holvane.db").string() + " to " + destination.string() + ": ";
    EXPECT_EQ(r.error().substr(0, prefix.size()), prefix) << r.error();
    EXPECT_EQ(names_in(backups), before);
    EXPECT_EQ(backup_messages(Level::Error), std::vector<std::string>{"[backup] failed: " + r.error()});
    EXPECT_TRUE(backup_messages(Level::Info).empty());
}

// A damaged database (its first page sound, the rest overwritten; an index that
// no longer matches its table, which the quick check passes) or a file that is
// no database at all: no copy is left, the call fails with SQLite's answer, and
// every copy made before stays, the one of the same second too.
TEST_F(Backup, ACopyThatFailsTheIntegrityCheckIsNotKeptAndTheGoodCopiesStay) {
    make_database();
    // Taken before the schema is changed below, so this content suffers from the random bytes
    // alone.
    std::string damaged = read_file(cfg / "holvane.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((cfg / "holvane.db").c_str(), &db), SQLITE_OK);
        // Only the index's definition changes: its stored entries were built from body, while the
        // schema now says id. Checking the table against the index then finds row 1 missing. The
        // checkpoint brings the change into the main file, which is the part read next.
        const char* sql =
            "PRAGMA writable_schema = ON;"
            "UPDATE sqlite_schema SET sql = 'CREATE INDEX note_body ON note (id)' WHERE name = 'note_body';"
            "PRAGMA wal_checkpoint(TRUNCATE);";
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    const std::string stale_index = read_file(cfg / "holvane.db");
    // The fixed seed gives the same damage on every run.
    std::mt19937 random(19);
    constexpr std::size_t kPage = 4096;
    ASSERT_GT(damaged.size(), 4 * kPage);
    // Starting one page in leaves the file header alone, so the file still passes for a database
    // when opened and the damage has to be found by the check.
    for (std::size_t i = kPage; i < damaged.size(); ++i) damaged[i] = static_cast<char>(random() & 0xff);

    struct Case {
        const char* what;
        std::string content;
        const char* says;
    };
    const Case cases[] = {
        {"random pages after a good header", damaged, ""},
        {"an index that no longer matches its table", stale_index, "row 1 missing from index note_body"},
        {"a header alone", "SQLite format 3", "file is not a database"},
        {"no database at all", std::string(3 * kPage, 'x'), "file is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(backups);
        fs::create_directories(backups);
        std::set<std::string> before;
        // Six files, one above the limit, so pruning after a failed check would be visible. The
        // one at i == 0 bears the very name the new copy would get.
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
            "the copy of " + (cfg / "holvane.db").string() + " failed SQLite's integrity check: ";
        ASSERT_EQ(r.error().substr(0, prefix.size()), prefix) << r.error();
        const std::string answer = r.error().substr(prefix.size());
        EXPECT_FALSE(answer.empty());
        // SQLite's check answers "ok" for a sound database, so that word can never be the reason
        // for a failure.
        EXPECT_NE(answer, "ok");
        EXPECT_NE(answer.find(c.says), std::string::npos) << answer;
        // Comparing the whole folder also shows that the rejected copy left no temporary file.
        EXPECT_EQ(names_in(backups), before);
        // The new copy must not take its final name before it has passed the check, or this
        // earlier one would be lost.
        EXPECT_EQ(read_file(backups / bk::backup_file_name(kNow)), "good copy 0");
        EXPECT_EQ(backup_messages(Level::Error), std::vector<std::string>{"[backup] failed: " + r.error()});
        EXPECT_TRUE(backup_messages(Level::Info).empty());
        EXPECT_EQ(read_file(cfg / "holvane.db"), c.content) << "the database itself is never written";
    }
}

TEST_F(Backup, ABackupsPathThatIsAFileFailsTheCall) {
    make_database();
    // The database is made first: without it the call would end as a skip and never try to create
    // the folder.
    write_file(backups, "not a folder");
    auto r = bk::backup_database(cfg, at(kNow));
    ASSERT_FALSE(r.ok());
    // rfind with position 0 looks at the start only, so this checks a prefix.
    EXPECT_EQ(r.error().rfind("cannot create " + backups.string() + ": ", 0), 0u) << r.error();
    EXPECT_EQ(backup_messages(Level::Error), std::vector<std::string>{"[backup] failed: " + r.error()});
}

// Calls that overlap each end as a lone call would: in the same second they all
// answer the one name, a second apart each answers its own; no call fails or
// finds the database damaged because another one is writing beside it.
TEST_F(Backup, OverlappingCallsEachEndAsALoneCallWould) {
    // The larger database makes each copy last longer, so that the calls have time to overlap.
    make_database("diary", 200000);
    const std::string database = read_file(cfg / "holvane.db");
    constexpr int kCalls = 6;
    for (bool same_second : {true, false}) {
        SCOPED_TRACE(same_second ? "same second" : "seconds apart");
        fs::remove_all(backups);
        // Each slot starts as an error, so a call that stored nothing fails the check below. Every
        // thread writes its own element and the vector is never resized, so no lock is needed.
        std::vector<base::Result<std::optional<std::string>>> results(kCalls, base::error(std::string("not run")));
        std::latch start(kCalls);
        std::vector<std::thread> calls;
        calls.reserve(kCalls);
        for (int i = 0; i < kCalls; ++i)
            calls.emplace_back([&, i] {
                // Each thread waits here until all six have arrived, so they enter the backup at
                // about the same time.
                start.arrive_and_wait();
                results[i] = bk::backup_database(cfg, at(kNow + std::chrono::seconds(same_second ? 0 : i)));
            });
        // Joining first makes the threads' writes visible here and ends all work in the folder
        // before it is listed.
        for (auto& t : calls) t.join();

        std::set<std::string> answered;
        for (const auto& r : results) {
            ASSERT_TRUE(r.ok()) << r.error();
            ASSERT_TRUE(r.value().has_value());
            answered.insert(*r.value());
        }
        // One name in the same second, six names a second apart. Only five of those six can still
        // be on disk, so the answers are counted here and the files separately.
        EXPECT_EQ(answered.size(), same_second ? 1u : static_cast<std::size_t>(kCalls));
        // Only well-formed, whole copies remain: no partial file, five at most.
        const auto left = names_in(backups);
        EXPECT_LE(left.size(), bk::kKeptBackups);
        for (const auto& name : left) {
            EXPECT_TRUE(bk::is_backup_file_name(name)) << name;
            // Comparing whole contents catches a copy that another call truncated or mixed with
            // its own.
            EXPECT_EQ(read_file(backups / name), database) << name;
        }
        EXPECT_TRUE(backup_messages(Level::Error).empty());
    }
}

// A program killed in the middle of a backup leaves its partial copy, as large
// as the database; the next backup removes it, and only it.
TEST_F(Backup, PartialCopiesLeftByABackupThatNeverEndedAreRemovedByTheNext) {
    make_database("diary");
    fs::create_directories(backups);
    // A leftover starts with ".holvane-", ends in ".partial" and has something between. Among the
    // others, one lacks the leading dot and one has nothing in the middle, so both stay.
    const std::vector<std::string> leftovers = {".holvane-0123456789abcdef1a2b.partial", ".holvane-x.partial"};
    const std::vector<std::string> others = {"notes.txt", "holvane-copy.partial", ".holvane-.partial"};
    for (const auto& name : leftovers) write_file(backups / name, "half a copy");
    for (const auto& name : others) write_file(backups / name, "the player's own");

    auto r = bk::backup_database(cfg, at(kNow));
    ASSERT_TRUE(r.ok()) << r.error();
    const auto left = names_in(backups);
    for (const auto& name : leftovers) EXPECT_FALSE(left.contains(name)) << name;
    for (const auto& name : others) EXPECT_TRUE(left.contains(name)) << name;
    EXPECT_TRUE(left.contains(bk::backup_file_name(kNow)));
}

// Links planted in the backups folder or in its place: nothing is written or
// deleted where they point, and a link is never counted as a copy.
TEST_F(Backup, PlantedLinksLeadNoWriteOrDeletionElsewhere) {
    const auto elsewhere = dir.path() / "elsewhere";
    const std::string name = bk::backup_file_name(kNow);
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool fails;
    };
    // The lambdas run later, after each round has rebuilt the folders. The first needs cfg to
    // exist and backups not to, because the link takes that folder's place.
    const Case cases[] = {
        {"the backups folder is a link to another folder", [&] { fs::create_directory_symlink(elsewhere, backups); },
         true},
        {"a link at the copy's name being written",
         [&] {
             fs::create_directories(backups);
             // The link points to an existing file, so opening this name for writing without care
             // would overwrite that file's content.
             fs::create_symlink(elsewhere / "victim", backups / (name + ".unchecked"));
         },
         false},
        {"a link at the copy's own name",
         [&] {
             fs::create_directories(backups);
             fs::create_symlink(elsewhere / "victim", backups / name);
         },
         false},
        {"links named like older copies",
         [&] {
             fs::create_directories(backups);
             // Six links would exceed the limit if they counted as copies. The log check below
             // expects the creation line alone, so none may be removed.
             for (int i = 1; i <= 6; ++i) {
                 const std::string old = bk::backup_file_name(kNow - std::chrono::hours(i));
                 fs::create_symlink(elsewhere / old, backups / old);
             }
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cfg);
        fs::remove_all(elsewhere);
        make_database();
        fs::create_directories(elsewhere);
        // The files outside bear the names of older copies, so a backup that followed the folder
        // link would find something to prune there.
        std::map<std::string, std::string> outside{{"victim", "precious"}};
        for (int i = 1; i <= 6; ++i)
            outside[bk::backup_file_name(kNow - std::chrono::hours(i))] = "elsewhere " + std::to_string(i);
        for (const auto& [file, text] : outside) write_file(elsewhere / file, text);
        c.plant();
        data_test::CapturedLog::instance().clear();

        auto r = bk::backup_database(cfg, at(kNow));
        if (c.fails) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), "cannot create " + backups.string() + ": it is a symbolic link");
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(r.value(), name);
            // A link at the copy's name has to be replaced by a real file. Reading alone would not
            // tell, since it follows links.
            EXPECT_FALSE(fs::is_symlink(backups / name));
            EXPECT_EQ(read_file(backups / name), read_file(cfg / "holvane.db"));
            EXPECT_EQ(backup_messages(Level::Info), std::vector<std::string>{"[backup] created " + name});
        }
        // Comparing names and contents together shows a file that was added, changed or deleted
        // outside.
        std::map<std::string, std::string> after;
        for (const auto& e : fs::directory_iterator(elsewhere))
            after[e.path().filename().string()] = read_file(e.path());
        EXPECT_EQ(after, outside);
    }
}

TEST_F(Backup, TheCopyAndItsFolderTakeTheModesTheUmaskLeaves) {
    make_database();
    // The mask turns 0777 into 0750 for the folder and 0666 into 0640 for the file. It applies to
    // the whole process, so it is put back right after the call, before an ASSERT can leave the
    // test.
    const mode_t before = ::umask(027);
    auto r = bk::backup_database(cfg, at(kNow));
    ::umask(before);
    ASSERT_TRUE(r.ok()) << r.error();
    const auto mode = [](const fs::path& p) {
        // lstat looks at the entry itself and not at a link's target, and the mask 07777 strips
        // the file type from the mode.
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(backups), 0750u);
    EXPECT_EQ(mode(backups / *r.value()), 0640u);
}

// A journal of `runs` finished runs, as the page's table holds them.
void write_journal(const fs::path& p, int runs) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    std::string sql =
        "CREATE TABLE run (id INTEGER PRIMARY KEY AUTOINCREMENT, vehicle_id INTEGER, scu_capacity INTEGER "
        "NOT NULL, started_at INTEGER NOT NULL, ended_at INTEGER, status TEXT NOT NULL);";
    // Run 3, for example, starts at 300 and ends at 350. With `runs` at 0 the loop adds nothing
    // and leaves an empty table, which is still a journal.
    for (int i = 1; i <= runs; ++i)
        sql += "INSERT INTO run (scu_capacity, started_at, ended_at, status) VALUES (96, " + std::to_string(i * 100) +
               ", " + std::to_string(i * 100 + 50) + ", 'done');";
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// An emptied or replaced database is backed up at every start; copies that hold
// more of the journal than the new one stay, however many starts follow, and
// the backups say how many runs they hold.
TEST_F(Backup, CopiesHoldingMoreRunsThanTheNewOneAreNeverPruned) {
    fs::create_directories(backups);
    std::set<std::string> journal_copies;
    // Copy i is i hours old and holds 10 + i runs, so the oldest has the most, 15. Pruning by age
    // would take exactly that one first.
    for (int i = 1; i <= 5; ++i) {
        const std::string name = bk::backup_file_name(kNow - std::chrono::hours(i));
        write_journal(backups / name, 10 + i);
        journal_copies.insert(name);
    }
    // No database exists in cfg yet, so the answer comes from the copies alone.
    EXPECT_EQ(bk::backups_journal(cfg).most_runs, 15);
    EXPECT_EQ(bk::backups_journal(cfg).folder, backups);

    struct Case {
        const char* what;
        std::function<void()> database;
    };
    // Each case yields a backup with fewer runs than any of the five copies. The emptied file has
    // no bytes, which SQLite opens as an empty database, so it is copied and not refused.
    const Case cases[] = {
        {"a new empty journal", [&] { write_journal(cfg / "holvane.db", 0); }},
        {"an emptied file", [&] { write_file(cfg / "holvane.db", ""); }},
        {"a journal with fewer runs", [&] { write_journal(cfg / "holvane.db", 3); }},
    };
    // Counts on through all cases, so that each of the 21 backups gets a name of its own and none
    // replaces another.
    int second = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(cfg / "holvane.db");
        c.database();
        data_test::CapturedLog::instance().clear();
        // Seven starts are more than the five kept, so the new copies have to be pruned among
        // themselves.
        for (int start = 0; start < 7; ++start) {
            auto r = bk::backup_database(cfg, at(kNow + std::chrono::seconds(second++)));
            ASSERT_TRUE(r.ok()) << r.error();
        }
        std::set<std::string> left = names_in(backups);
        for (const auto& name : journal_copies) EXPECT_TRUE(left.count(name)) << name;
        // Five journal copies plus the five newest others, ten files: the protected ones do not
        // use up the places of the rest.
        EXPECT_EQ(left.size(), journal_copies.size() + bk::kKeptBackups);
        EXPECT_FALSE(backup_messages(Level::Warn).empty());
        EXPECT_EQ(bk::backups_journal(cfg).most_runs, 15);
        // Takes the new copies away, so the next case again begins with the five journal copies.
        for (const auto& name : left)
            if (!journal_copies.count(name)) fs::remove(backups / name);
    }

    // A journal that holds as many runs again lets the older copies go.
    fs::remove(cfg / "holvane.db");
    // Fifteen equals the most that any copy holds, and only copies with more runs are protected.
    // The new one makes six, so pruning brings the folder back to five.
    write_journal(cfg / "holvane.db", 15);
    ASSERT_TRUE(bk::backup_database(cfg, at(kNow + std::chrono::seconds(second++))).ok());
    EXPECT_EQ(names_in(backups).size(), bk::kKeptBackups);
}

TEST_F(Backup, BackupsWithoutAJournalHoldNoRuns) {
    EXPECT_EQ(bk::backups_journal(cfg).most_runs, 0) << "no folder";
    fs::create_directories(backups);
    write_file(backups / bk::backup_file_name(kNow), "no database");
    // The planted journals hold 40 and 50 runs, so a wrong count would tell which of them was
    // read: the one under a wrong name or the one behind the link.
    write_journal(backups / "holvane-2026.db", 40);  // not a copy's name
    fs::create_directories(dir.path() / "elsewhere");
    write_journal(dir.path() / "elsewhere" / "x.db", 50);
    fs::create_symlink(dir.path() / "elsewhere" / "x.db", backups / bk::backup_file_name(kNow - std::chrono::hours(1)));
    EXPECT_EQ(bk::backups_journal(cfg).most_runs, 0);
}

}  // namespace
