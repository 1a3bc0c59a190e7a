// The baseline of bench/bridge_upsert.bench.mjs: the same service price rows
// written straight through the SQLite C API, with the statements the page's
// batch upsert sends (CHUNK rows per INSERT ... ON CONFLICT, each statement its
// own implicit transaction) on a connection set up like the SQL plugin's (write-
// ahead journal, foreign keys on). What is left between the two is the bridge:
// the page's JSON, the script message, the plugin's queue and its binding.
//
//   bridge_baseline_bench ROWS_JSON DB_FILE [CHUNK]     (CHUNK rows per statement, 100 unless given)
//
// ROWS_JSON holds an array of rows, each an array of the 28 uex_price values in
// column order. The table is created when missing and emptied before the timed
// part, so repeated runs on one file start alike. Prints one JSON line:
// {"rows": N, "statements": S, "seconds": T}.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "bench/price_table.h"
#include "host/json.h"

namespace {

using host::Json;
using Clock = std::chrono::steady_clock;

std::size_t kChunk = 100;  // set once from the command line

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Stmt = std::unique_ptr<sqlite3_stmt, Finalize>;

[[nodiscard]] base::Result<Json> read_rows(const char* file) {
    std::ifstream in(file);
    if (!in) return base::error(std::string("cannot read ") + file);
    Json rows = Json::parse(in, nullptr, false);
    if (rows.is_discarded() || !rows.is_array()) return base::error(std::string(file) + " is not a JSON array");
    for (const Json& row : rows) {
        if (!row.is_array() || row.size() != bench::kPriceColumns.size())
            return base::error("every row must be an array of " + std::to_string(bench::kPriceColumns.size()) +
                               " values");
        for (const Json& v : row)
            if (!v.is_number()) return base::error("every value must be a number");
    }
    return rows;
}

[[nodiscard]] base::Result<void> exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return base::error(std::string(sql).substr(0, 60) + ": " + sqlite3_errmsg(db));
    return base::success();
}

[[nodiscard]] base::Result<Db> open_like_plugin(const char* file) {
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(file, &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) return base::error(std::string("cannot open ") + file + ": " + sqlite3_errstr(rc));
    for (const char* sql :
         {"PRAGMA journal_mode = WAL", "PRAGMA foreign_keys = ON", bench::kCreatePriceTable, "DELETE FROM uex_price"})
        if (auto r = exec(db.get(), sql); !r) return base::error(r.error());
    // Leave the emptied table's pages in the main file, as the page's own
    // DELETE between rounds does once the journal is merged.
    if (auto r = exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)"); !r) return base::error(r.error());
    return db;
}

[[nodiscard]] base::Result<void> bind(sqlite3* db, sqlite3_stmt* stmt, int pos, const Json& v) {
    const int rc = v.is_number_integer() ? sqlite3_bind_int64(stmt, pos, v.get<std::int64_t>())
                                         : sqlite3_bind_double(stmt, pos, v.get<double>());
    if (rc != SQLITE_OK) return base::error(sqlite3_errmsg(db));
    return base::success();
}

// Answers the number of statements run.
[[nodiscard]] base::Result<std::size_t> write_rows(sqlite3* db, const Json& rows) {
    // Prepared once per distinct text, as the plugin's statement cache does.
    Stmt full, last;
    std::size_t statements = 0;
    for (std::size_t first = 0; first < rows.size(); first += kChunk) {
        const std::size_t n = std::min(kChunk, rows.size() - first);
        Stmt& slot = n == kChunk ? full : last;
        if (!slot) {
            const std::string sql = bench::price_upsert_sql(n);
            sqlite3_stmt* raw = nullptr;
            if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                                   nullptr) != SQLITE_OK)
                return base::error(std::string("prepare: ") + sqlite3_errmsg(db));
            slot.reset(raw);
        }
        sqlite3_stmt* s = slot.get();
        int pos = 1;
        for (std::size_t r = first; r < first + n; ++r)
            for (const Json& v : rows[r])
                if (auto b = bind(db, s, pos++, v); !b) return base::error(b.error());
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (rc != SQLITE_DONE) return base::error(std::string("step: ") + sqlite3_errmsg(db));
        ++statements;
    }
    return statements;
}

}  // namespace

int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape): a failed benchmark ends with its exception
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s ROWS_JSON DB_FILE [CHUNK]\n", argv[0]);
        return 2;
    }
    if (argc == 4) {
        const long chunk = std::strtol(argv[3], nullptr, 10);
        if (chunk < 1 || chunk > 32766) {
            std::fprintf(stderr, "bridge_baseline_bench: CHUNK must be a whole number from 1 to 32766\n");
            return 2;
        }
        kChunk = static_cast<std::size_t>(chunk);
    }
    auto rows = read_rows(argv[1]);
    if (!rows) {
        std::fprintf(stderr, "bridge_baseline_bench: %s\n", rows.error().c_str());
        return 1;
    }
    auto db = open_like_plugin(argv[2]);
    if (!db) {
        std::fprintf(stderr, "bridge_baseline_bench: %s\n", db.error().c_str());
        return 1;
    }
    const auto start = Clock::now();
    auto statements = write_rows(db.value().get(), rows.value());
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    if (!statements) {
        std::fprintf(stderr, "bridge_baseline_bench: %s\n", statements.error().c_str());
        return 1;
    }
    std::printf("{\"rows\": %zu, \"statements\": %zu, \"seconds\": %.6f}\n", rows.value().size(), statements.value(),
                secs);
    return 0;
}
