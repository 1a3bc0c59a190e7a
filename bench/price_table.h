/*
 * Derives the upsert text from one ordered column list, so that its column names, placeholders and
 * update clause agree. Callers bind their values in that same order, row after row. The CREATE
 * statement spells the columns out separately, so a column added or renamed has to be changed in
 * both places.
 */
#pragma once
// The service price table as the benchmarks write it: its columns, its CREATE
// statement (schema version 2) and the upsert text the page's batch writer builds.
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// The key columns must stay in front, because the upsert tells them from the rest by position
// alone.
inline const std::vector<std::string> kPriceColumns = {
    "terminal_id",    "commodity_id",  "buy_last",      "buy_min_week",  "buy_max_week",   "buy_avg_week",
    "buy_min_month",  "buy_max_month", "buy_avg_month", "buy_min",       "buy_max",        "buy_avg",
    "sell_last",      "sell_min_week", "sell_max_week", "sell_avg_week", "sell_min_month", "sell_max_month",
    "sell_avg_month", "sell_min",      "sell_max",      "sell_avg",      "scu_buy",        "scu_sell",
    "scu_buy_max",    "scu_sell_max",  "date_modified", "synced_at"};
inline constexpr std::size_t kPriceKeyColumns = 2;

inline const char* kCreatePriceTable =
    "CREATE TABLE IF NOT EXISTS uex_price (terminal_id INTEGER NOT NULL, commodity_id INTEGER NOT NULL, buy_last REAL "
    "NOT NULL, buy_min_week REAL NOT NULL, buy_max_week REAL NOT NULL, buy_avg_week REAL NOT NULL, buy_min_month REAL "
    "NOT NULL, buy_max_month REAL NOT NULL, buy_avg_month REAL NOT NULL, buy_min REAL NOT NULL, buy_max REAL NOT NULL, "
    "buy_avg REAL NOT NULL, sell_last REAL NOT NULL, sell_min_week REAL NOT NULL, sell_max_week REAL NOT NULL, "
    "sell_avg_week REAL NOT NULL, sell_min_month REAL NOT NULL, sell_max_month REAL NOT NULL, sell_avg_month REAL NOT "
    "NULL, sell_min REAL NOT NULL, sell_max REAL NOT NULL, sell_avg REAL NOT NULL, scu_buy REAL NOT NULL, scu_sell "
    "REAL "
    "NOT NULL, scu_buy_max REAL NOT NULL DEFAULT 0, scu_sell_max REAL NOT NULL DEFAULT 0, date_modified INTEGER NOT "
    "NULL, synced_at INTEGER NOT NULL, PRIMARY KEY (terminal_id, commodity_id))";

// The text the page's batch upsert builds for a chunk of `rows` rows.
inline std::string price_upsert_sql(std::size_t rows) {
    std::string group = "(";
    for (std::size_t c = 0; c < kPriceColumns.size(); ++c) group += c ? ", ?" : "?";
    group += ")";
    std::string cols, updates;
    for (std::size_t c = 0; c < kPriceColumns.size(); ++c) {
        cols += (c ? ", " : "") + kPriceColumns[c];
        // Key columns are left out of the update, since the conflict matched on them. The first
        // entry, "buy_last = excluded.buy_last", is made at c = 2, so the comma depends on
        // `updates` being empty and not on c.
        if (c >= kPriceKeyColumns)
            updates += (updates.empty() ? "" : ", ") + kPriceColumns[c] + " = excluded." + kPriceColumns[c];
    }
    std::string sql = "INSERT INTO uex_price (" + cols + ") VALUES ";
    // At least one row is needed: with 0 no group follows VALUES and SQLite rejects the text.
    for (std::size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + group;
    return sql + " ON CONFLICT(terminal_id, commodity_id) DO UPDATE SET " + updates;
}

}  // namespace bench
