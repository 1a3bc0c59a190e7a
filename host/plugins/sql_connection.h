#pragma once
// One SQLite connection as the page uses it: statements with bound parameters,
// rows as JSON objects. Confined to its own database file: ATTACH, DETACH and
// extension loading are refused. Not thread-safe: the caller runs one statement
// at a time (the SQL plugin keeps one ordered queue per connection).
#include <filesystem>
#include <memory>
#include <string_view>

#include "host/json.h"
#include "host/result.h"

struct sqlite3;

namespace host {

// The most parameters one statement may bind; the page's widest batch binds 2,800.
inline constexpr int kMinBoundParameters = 2800;

class SqlConnection {
public:
    // Opens (creating when missing) the database file at `file`.
    [[nodiscard]] static Result<std::unique_ptr<SqlConnection>> open(const std::filesystem::path& file);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // Runs one statement and answers its rows: objects keyed by column name
    // (integer and real as numbers, text as text, NULL as null, blobs as byte
    // arrays). `values` is a JSON array bound to the parameters in order.
    [[nodiscard]] Result<Json> select(std::string_view query, const Json& values);

    // Runs one statement to its end and answers {rowsAffected, lastInsertId}.
    [[nodiscard]] Result<Json> execute(std::string_view query, const Json& values);

private:
    explicit SqlConnection(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

}  // namespace host
