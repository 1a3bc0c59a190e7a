// Writing 30,000 service price rows the way the page does (one upsert of 100 rows,
// 2,800 bound parameters, per call through the SQL plugin's commands, each call
// awaited) against the same rows written straight through the SQLite C API in one
// transaction. Prints rows per second for both and their ratio.
//
// Then a read as large as the page's read of every live price (1,812 rows of
// the 28 columns) answered as the plugin answers it, written straight to JSON
// text, against the same rows made into a JSON tree of row objects and dumped,
// the way a reply was made before; the two are checked to read back the same.
#include <glib.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "bench/price_table.h"
#include "host/plugins/sql.h"
#include "host/plugins/sql_connection.h"

namespace {

namespace fs = std::filesystem;
using host::Json;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 30000;
constexpr int kChunk = 100;
constexpr int kRounds = 3;

// One row: ids spread over terminals and commodities, prices that vary.
Json row_values(int i) {
    Json row = Json::array();
    // Each terminal gets 200 commodities: row 199 is (1, 200) and row 200 is (2, 1). The pairs are
    // unique across all rows, so on an empty table every upsert inserts and none updates.
    row.push_back(1 + i / 200);
    row.push_back(1 + i % 200);
    // These 24 values fill the REAL columns and must be doubles, because direct() picks its bind
    // call by the JSON type. Row 0 starts with 1022.25; a quarter is exact in binary.
    for (int c = 2; c < 26; ++c) row.push_back(1000.0 + (i * 37 + c * 11) % 5000 + 0.25);
    row.push_back(1766000000 + i);
    row.push_back(1766300000);
    return row;
}

// Turns a command that answers later into a blocking call: the reply fulfils a promise while this
// thread keeps the main loop turning. An error answer ends the program, so callers see only
// successful values.
Json call(void (host::SqlDatabases::*cmd)(Json, const host::Reply&) const, const host::SqlDatabases& dbs,
          const Json& args) {
    // A promise can't be copied, so it is shared; that keeps the lambda that captures it copyable
    // along with the reply.
    auto done = std::make_shared<std::promise<base::Result<Json>>>();
    auto f = done->get_future();
    (dbs.*cmd)(args, host::Reply([done](base::Result<Json> r) { done->set_value(std::move(r)); }));
    // Answers come back through the main loop, as in the program: run it until this one is in.
    while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) g_main_context_iteration(nullptr, TRUE);
    auto r = f.get();
    if (!r) {
        std::fprintf(stderr, "sql_bench: %s\n", r.error().c_str());
        std::exit(1);
    }
    return r.value();
}

// Only the upserts are timed; loading the database, creating the table and closing stay outside.
// The clock does include the copy of the arguments that each command receives by value.
double through_plugin(const fs::path& dir, const std::vector<Json>& chunks) {
    host::SqlDatabases dbs(dir);
    call(&host::SqlDatabases::load, dbs, {{"db", "sqlite:plugin.db"}});
    call(&host::SqlDatabases::execute, dbs, {{"db", "sqlite:plugin.db"}, {"query", bench::kCreatePriceTable}});
    const auto start = Clock::now();
    for (const Json& args : chunks) call(&host::SqlDatabases::execute, dbs, args);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    call(&host::SqlDatabases::close, dbs, Json::object());
    return secs;
}

// SQLITE_DONE counts as success so that the same check serves a finished sqlite3_step. A step that
// returns SQLITE_ROW would end the program, so this suits statements without result rows.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "sql_bench: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The time covers BEGIN, the preparation of the statement, all rows and COMMIT, but not opening
// the file or creating the table. The read benchmark also calls this just to fill its database.
double direct(const fs::path& file, const std::vector<Json>& rows) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), db, "wal");
    check(sqlite3_exec(db, bench::kCreatePriceTable, nullptr, nullptr, nullptr), db, "create");
    const auto start = Clock::now();
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* stmt = nullptr;
    // A single-row upsert is prepared once and run again for each row, so its SQL is parsed only
    // once.
    const std::string sql = bench::price_upsert_sql(1);
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), db, "prepare");
    for (const Json& row : rows) {
        for (int c = 0; c < static_cast<int>(row.size()); ++c) {
            const Json& v = row[static_cast<std::size_t>(c)];
            // SQLite numbers parameters from 1, hence c + 1. Integers are found at positions 0, 1,
            // 26 and 27 of a row, and the others are bound as doubles.
            if (v.is_number_integer())
                sqlite3_bind_int64(stmt, c + 1, v.get<std::int64_t>());
            else
                sqlite3_bind_double(stmt, c + 1, v.get<double>());
        }
        check(sqlite3_step(stmt), db, "step");
        // A statement has to be reset before new values can be bound to it. The old bindings
        // survive the reset, but each row overwrites all 28.
        sqlite3_reset(stmt);
    }
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so this
    // has to come before it.
    sqlite3_finalize(stmt);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_close(db);
    return secs;
}

// Sorts its own copy, so the caller's order is kept. An even count gives the upper of the two
// middle values: 200 rounds give index 100, 3 rounds index 1. The list must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr int kReadRows = 1812;
constexpr int kReadRounds = 200;

// The reply as a tree of row objects keyed by column, dumped to text.
std::string tree_and_dump(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db, "prepare");
    Json rows = Json::array();
    const int columns = sqlite3_column_count(stmt);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(columns));
    // The names are copied once, before the first step, so that the row loop need not fetch them
    // again for every cell.
    for (int i = 0; i < columns; ++i) names.emplace_back(sqlite3_column_name(stmt, i));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Json row = Json::object();
        for (int i = 0; i < columns; ++i) {
            const auto& name = names[static_cast<std::size_t>(i)];
            // The type is asked before the value is read, because a converting read can change
            // what SQLite reports for the cell.
            switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER: row[name] = static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)); break;
                case SQLITE_FLOAT: row[name] = sqlite3_column_double(stmt, i); break;
                case SQLITE_TEXT: row[name] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)); break;
                default: row[name] = nullptr;
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return Json{{"ok", std::move(rows)}}.dump();
}

void read_bench(const fs::path& dir, const std::vector<Json>& rows) {
    const fs::path file = dir / "read.db";
    // Stores all 30,000 rows, more than the LIMIT below, so that each read returns the full 1,812.
    // The returned time is not used.
    direct(file, rows);
    // Sorting by the primary key gives both readers the same rows in the same order, which the
    // comparison needs. The limit takes terminals 1 to 9 whole (1,800 rows) and 12 rows of
    // terminal 10.
    const std::string sql =
        "SELECT * FROM uex_price ORDER BY terminal_id, commodity_id LIMIT " + std::to_string(kReadRows);
    auto conn = host::SqlConnection::open(file);
    if (!conn) {
        std::fprintf(stderr, "sql_bench: %s\n", conn.error().c_str());
        std::exit(1);
    }
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    std::vector<double> text_ms, tree_ms;
    std::size_t bytes = 0;
    // Both ways run in each round, so a slow spell of the machine tends to touch both. They share
    // the reading t1, and the error check waits until after t2 to stay out of either time.
    for (int round = 0; round < kReadRounds; ++round) {
        auto t0 = Clock::now();
        auto text = conn.value()->select_text(sql, Json::array());
        auto t1 = Clock::now();
        const std::string tree = tree_and_dump(db, sql.c_str());
        auto t2 = Clock::now();
        if (!text) {
            std::fprintf(stderr, "sql_bench: %s\n", text.error().c_str());
            std::exit(1);
        }
        // The two texts differ in shape: the plugin's holds the bare rows in its own layout, the
        // baseline's holds row objects under "ok". Both are therefore parsed and brought to row
        // objects first. One comparison is enough, as the data does not change between rounds.
        if (round == 0 && host::rows_as_objects(Json::parse(text.value())) != Json::parse(tree)["ok"]) {
            std::fprintf(stderr, "sql_bench: the two replies read back differently\n");
            std::exit(1);
        }
        bytes = text.value().size();
        text_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        tree_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    sqlite3_close(db);
    const double t = median(text_ms), b = median(tree_ms);
    std::printf("select of %d price rows (28 columns), median of %d rounds, alternating:\n", kReadRows, kReadRounds);
    std::printf("  the plugin's reply, written straight to JSON text: %.2f ms (%zu bytes)\n", t, bytes);
    std::printf("  baseline, a tree of row objects dumped:            %.2f ms\n", b);
    std::printf("  ratio plugin/baseline time: %.2f\n", t / b);
}

}  // namespace

int main() {  // NOLINT(bugprone-exception-escape): a failed benchmark ends with its exception
    // mkdtemp writes the final name over the X characters in place, so the template has to be a
    // writable string.
    std::string tmpl = (fs::temp_directory_path() / "holvane-sql-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;

    std::vector<Json> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) rows.push_back(row_values(i));
    // The page's batching: 100 rows per statement, values flattened row after row.
    std::vector<Json> chunks;
    for (int first = 0; first < kRows; first += kChunk) {
        // Cuts the last chunk short if kRows is ever not a multiple of kChunk. The query is built
        // for the same n, so placeholders and values stay equal in number.
        const int n = std::min(kChunk, kRows - first);
        Json values = Json::array();
        for (int r = first; r < first + n; ++r)
            for (const Json& v : rows[static_cast<std::size_t>(r)]) values.push_back(v);
        chunks.push_back(
            {{"db", "sqlite:plugin.db"}, {"query", bench::price_upsert_sql(n)}, {"values", std::move(values)}});
    }

    std::vector<double> plugin_secs, direct_secs;
    for (int round = 0; round < kRounds; ++round) {
        // Each round starts from an empty table, or the later ones would measure updates instead
        // of inserts. The -wal and -shm files go too, since they belong to the deleted database.
        // Removing a file that is absent is no error, which the first round relies on.
        fs::remove(dir / "plugin.db");
        fs::remove(dir / "plugin.db-wal");
        fs::remove(dir / "plugin.db-shm");
        fs::remove(dir / "direct.db");
        fs::remove(dir / "direct.db-wal");
        fs::remove(dir / "direct.db-shm");
        plugin_secs.push_back(through_plugin(dir, chunks));
        direct_secs.push_back(direct(dir / "direct.db", rows));
    }
    fs::remove_all(dir);

    const double p = median(plugin_secs), d = median(direct_secs);
    std::printf("sql_bench: %d uex_price rows, median of %d rounds\n", kRows, kRounds);
    std::printf("  plugin, 100-row upserts (2,800 parameters), no transaction: %10.0f rows/s (%.3f s)\n", kRows / p, p);
    std::printf("  baseline, C API, one transaction:                           %10.0f rows/s (%.3f s)\n", kRows / d, d);
    // Rates are compared here, so the times are swapped: (kRows / p) / (kRows / d) = d / p. With p
    // = 2 s and d = 1 s this prints 0.50, the plugin at half the speed. The read's ratio compares
    // times, where a lower figure favours the plugin.
    std::printf("  ratio plugin/baseline: %.2f\n", d / p);

    std::string read_tmpl = (fs::temp_directory_path() / "holvane-sql-bench-XXXXXX").string();
    if (!mkdtemp(read_tmpl.data())) return 1;
    read_bench(read_tmpl, rows);
    fs::remove_all(fs::path(read_tmpl));
    return 0;
}
