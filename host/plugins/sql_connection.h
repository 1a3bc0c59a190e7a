#pragma once
// One SQLite connection as the page uses it: statements with bound parameters,
// rows as JSON objects. Confined to its own database file: ATTACH, DETACH and
// extension loading are refused. Not thread-safe: the caller runs one statement
// at a time (the SQL plugin keeps one ordered queue per connection).
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <functional>

#include "base/pass_key.h"
#include "host/call_values.h"
#include "host/json.h"
#include "host/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace host {

// The most parameters one statement may bind; the page's widest batch binds 2,800.
inline constexpr int kMinBoundParameters = 2800;

// The most text one select may answer. The page's largest read (every live
// price) is under a megabyte; a reply of tens of megabytes holds the main loop
// for half a second on its way to the page, and an unbounded one can take all
// the memory there is.
inline constexpr std::size_t kMaxSelectReplyBytes = std::size_t{16} << 20;

// The rows of a select reply ({"columns": [...], "rows": [[...], ...]}) as
// objects keyed by column name, the way the page rebuilds them.
[[nodiscard]] Json rows_as_objects(const Json& reply);

class SqlConnection {
public:
    // Opens (creating when missing) the database file at `file`.
    [[nodiscard]] static Result<std::unique_ptr<SqlConnection>> open(const std::filesystem::path& file);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // Runs one statement and answers its rows: objects keyed by column name
    // (integer and real as numbers, text as text, NULL as null, a blob as the
    // object {"base64": its bytes in standard base64 with padding}). `values`
    // is a JSON array bound to the parameters in order.
    [[nodiscard]] Result<Json> select(std::string_view query, const Json& values);

    // The same rows written straight to JSON text, column names once:
    // {"columns": [names], "rows": [[values in column order], ...]}, numbers in
    // their shortest exact form. A reply that would pass `limit` bytes is refused
    // (and logged) before it grows past it.
    [[nodiscard]] Result<std::string> select_text(std::string_view query, const Json& values,
                                                  std::size_t limit = kMaxSelectReplyBytes);
    // The same, the values bound straight from the call reader's document.
    [[nodiscard]] Result<std::string> select_text(std::string_view query, const CallValues& values,
                                                  std::size_t limit = kMaxSelectReplyBytes);

    // Runs one statement to its end and answers {rowsAffected, lastInsertId}.
    [[nodiscard]] Result<Json> execute(std::string_view query, const Json& values);
    [[nodiscard]] Result<Json> execute(std::string_view query, const CallValues& values);

    SqlConnection(base::PassKey<SqlConnection>, sqlite3* db) : db_(db) {}

private:
    struct StmtDeleter {
        void operator()(sqlite3_stmt* s) const;
    };
    using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

    using Bind = std::function<Result<void>(sqlite3_stmt*)>;
    [[nodiscard]] Result<std::string> select_text(std::string_view query, const Bind& bind, std::size_t limit);
    [[nodiscard]] Result<Json> execute(std::string_view query, const Bind& bind);

    // A prepared statement for `query`, ready to bind: from the cache, or new.
    Result<sqlite3_stmt*> statement(std::string_view query);

    sqlite3* db_;
    // The page sends the same texts again and again (a batch of 100 rows is a
    // long statement); parsing it once saves most of the cost of a call.
    std::list<std::pair<std::string, Stmt>> cache_;  // most recently used first
};

}  // namespace host
