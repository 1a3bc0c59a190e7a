// A backup of a 50 MiB database shaped like the page's (service prices, own
// notes, a journal, their indexes): the whole backup_db work (pages read
// through SQLite, the full integrity check, the write, the flush and the rename)
// against a plain copy of the same closed file, and the full check that the
// backup runs against SQLite's quick check, which misses an index that no
// longer matches its table. Prints milliseconds (median of the rounds) and the
// ratios.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/price_table.h"
#include "src/backup.h"
#include "tests/unit/data_test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 50 << 20 is 52,428,800 bytes. make_database stops at the first size at or above it, so the real
// file is somewhat larger, and main prints the measured size.
constexpr std::uintmax_t kTargetBytes = 50ull << 20;
constexpr int kRounds = 5;

// Ends the process on an SQLite error, so callers need no check and no figure comes from a
// half-built database. With no row callback, whatever rows a statement yields are dropped.
void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "backup_bench: %s\n", err ? err : "?");
        std::exit(1);
    }
}

void make_database(const fs::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::exit(1);
    // In WAL mode new pages go to a side file first, so the main file's size lags behind the
    // inserts until a checkpoint.
    exec(db, "PRAGMA journal_mode = WAL");
    exec(db, bench::kCreatePriceTable);
    exec(db,
         "CREATE TABLE observation (id INTEGER PRIMARY KEY AUTOINCREMENT, ts INTEGER NOT NULL, terminal_id INTEGER NOT "
         "NULL, commodity_id INTEGER NOT NULL, side TEXT NOT NULL, price REAL NOT NULL, scu INTEGER);"
         "CREATE INDEX observation_lookup ON observation (terminal_id, commodity_id, side, ts);"
         "CREATE TABLE run (id INTEGER PRIMARY KEY AUTOINCREMENT, vehicle_id INTEGER, scu_capacity INTEGER NOT NULL, "
         "started_at INTEGER NOT NULL, ended_at INTEGER, status TEXT NOT NULL);"
         "CREATE TABLE run_event (id INTEGER PRIMARY KEY AUTOINCREMENT, run_id INTEGER NOT NULL REFERENCES run(id), ts "
         "INTEGER NOT NULL, type TEXT NOT NULL, terminal_id INTEGER, commodity_id INTEGER, scu INTEGER, price REAL);"
         "CREATE INDEX run_event_run ON run_event (run_id, ts);");
    // 30,000 rows whose first two columns form a grid in which no pair repeats: i = 0 gives (1,
    // 1), i = 199 gives (1, 200), i = 200 gives (2, 1) and i = 29999 gives (150, 200).
    std::string prices =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 29999) "
        "INSERT INTO uex_price SELECT 1 + i / 200, 1 + i % 200";
    // The INSERT names no columns, so the SELECT must yield exactly one value per column: the two
    // above, then one for each column from kPriceKeyColumns on. For c = 2, row i = 200 gets
    // 1000.25 + (7400 + 22) % 5000 = 3422.25.
    for (std::size_t c = bench::kPriceKeyColumns; c < bench::kPriceColumns.size(); ++c)
        prices += ", 1000.25 + (i * 37 + " + std::to_string(c * 11) + ") % 5000";
    exec(db, prices + " FROM n");
    // 5,000 runs take the ids 1 to 5000 in the empty table, and 20,000 events refer to them four
    // at a time through 1 + i / 4: events 0 to 3 are the buy, depart, arrive and sell of run 1,
    // and event 19999 belongs to run 5000.
    exec(db,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
         "INSERT INTO run (scu_capacity, started_at, ended_at, status) SELECT 96, i * 3600, i * 3600 + 1800, 'done' "
         "FROM n;"
         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
         "INSERT INTO run_event (run_id, ts, type, terminal_id, commodity_id, scu, price) "
         "SELECT 1 + i / 4, i * 900, CASE i % 4 WHEN 0 THEN 'buy' WHEN 1 THEN 'depart' WHEN 2 THEN 'arrive' ELSE "
         "'sell' END, 1 + i % 150, 1 + i % 200, 32, 1000 + i % 700 FROM n;");
    // Own notes until the file holds the target size.
    for (;;) {
        // Each pass adds the same 50,000 rows under new ids. That works because observation_lookup
        // is not a unique index.
        exec(db,
             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999) "
             "INSERT INTO observation (ts, terminal_id, commodity_id, side, price, scu) "
             "SELECT 1766000000 + i * 7, 1 + (i * 13) % 150, 1 + (i * 7) % 200, CASE i % 2 WHEN 0 THEN 'buy' ELSE "
             "'sell' END, 900 + (i * 31) % 4000, i % 500 FROM n");
        // Moves the journal's pages into the main file. Without this the size test below would
        // read a file that has not yet grown by this pass.
        exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (fs::file_size(file) >= kTargetBytes) break;
    }
    // Closing the last connection merges and removes the journal, so the single file holds the
    // whole database. The plain copy and the immutable opens in check() rely on that.
    sqlite3_close(db);
}

// Runs f once per round with the round's number and times all of it, opening and closing of files
// included. With five rounds the sorted index 5 / 2 = 2 is the true middle, so one slow round does
// not move the result.
template <class F>
double median_ms(F&& f) {
    std::vector<double> ms;
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        f(i);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void check(const fs::path& file, const char* pragma) {
    sqlite3* db = nullptr;
    // With immutable=1 SQLite takes no locks and looks for no journal, which is right only while
    // nobody writes to the file. The parameter is read only because SQLITE_OPEN_URI is passed.
    const std::string uri = "file:" + file.string() + "?immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) std::exit(1);
    exec(db, pragma);
    sqlite3_close(db);
}

}  // namespace

int main() {
    data_test::TempDir dir;
    const fs::path cfg = dir.path() / "com.holvane.app";
    fs::create_directories(cfg);
    const fs::path database = cfg / "holvane.db";
    make_database(database);
    const double mib = static_cast<double>(fs::file_size(database)) / (1 << 20);

    const double copy = median_ms([&](int i) {
        fs::copy_file(database, dir.path() / ("plain-" + std::to_string(i) + ".db"),
                      fs::copy_options::overwrite_existing);
    });
    const double backup = median_ms([&](int i) {
        // The clock stands still within a round and is one second later in the next, so no two
        // rounds share a moment.
        const auto at = std::chrono::system_clock::from_time_t(1767323045 + i);
        auto r = hol_vane_lib::backup::backup_database(cfg, [at] { return at; });
        // Success with an empty value means that no copy was made. Its time would say nothing
        // about a backup, so it ends the run just as an error does.
        if (!r || !r.value()) {
            std::fprintf(stderr, "backup_bench: %s\n", r ? "nothing copied" : r.error().c_str());
            std::exit(1);
        }
    });
    const double quick = median_ms([&](int) { check(database, "PRAGMA quick_check"); });
    const double full = median_ms([&](int) { check(database, "PRAGMA integrity_check"); });

    std::printf("database: %.1f MiB, median of %d rounds\n", mib, kRounds);
    std::printf("plain file copy (baseline):            %8.1f ms\n", copy);
    std::printf("backup_db (read, full check, write):   %8.1f ms  (%.2fx the plain copy)\n", backup, backup / copy);
    std::printf("PRAGMA quick_check on the file:        %8.1f ms\n", quick);
    std::printf("PRAGMA integrity_check on the file:    %8.1f ms  (%.2fx the quick check, +%.1f ms)\n", full,
                full / quick, full - quick);
    return 0;
}
