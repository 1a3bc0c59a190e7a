#pragma once
// The `sql` plugin: SQLite databases in the configuration directory for the page.
// Commands (arguments as the page sends them):
//   load {db: "sqlite:NAME"}            opens NAME (created when missing), answers db
//   select {db, query, values}          answers {columns: [names], rows: [[values]]}
//                                       (the page makes objects keyed by column of
//                                       them); a blob value is {"base64": "..."}; a
//                                       reply past 16 MiB is refused
//   execute {db, query, values}         answers {rowsAffected, lastInsertId}
//   close {db?}                         closes one database, or all of them
// One connection per database; its statements run on the task runtime one at a
// time, in the order the page sent them. A query holds exactly one statement.
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "host/app.h"
#include "host/call_values.h"
#include "host/invocation.h"
#include "host/json.h"
#include "host/result.h"
#include "host/tasks.h"

namespace host {

// The folder of the configuration directory where the shell keeps the copies
// of the database; no database may take its name.
inline constexpr std::string_view kSqlBackupsFolder = "backups";

// The most databases a page may hold open at once; a load past it is refused
// until one is closed. The program's page keeps one.
inline constexpr std::size_t kMaxOpenDatabases = 16;

// The file that a database name "sqlite:NAME" stands for: NAME must be a plain
// file name (not empty, no path separator, no "..", not absolute).
[[nodiscard]] Result<std::filesystem::path> sql_database_path(const std::filesystem::path& config_dir,
                                                              std::string_view db);

// The plugin's connections. A copyable handle; every copy shares the same set.
// Each command answers through its reply, possibly later from a worker thread.
class SqlDatabases {
public:
    explicit SqlDatabases(std::filesystem::path config_dir, TaskRuntime& runtime = tasks());

    void load(Json args, const Reply& reply) const;
    // The statement calls take their arguments over (move them in), so a batch's
    // values are never copied on the way to SQLite.
    void select(Json args, const Reply& reply) const { select_kept(std::move(args), CallValues(), reply); }
    void execute(Json args, const Reply& reply) const { execute_kept(std::move(args), CallValues(), reply); }
    // The same, with the values the call reader kept (see parse_call) bound
    // straight from its document; when it kept none, args' "values" are bound.
    void select_kept(Json args, CallValues values, const Reply& reply) const;
    void execute_kept(Json args, CallValues values, const Reply& reply) const;
    void close(Json args, const Reply& reply) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

Plugin sql_plugin(std::filesystem::path config_dir);

}  // namespace host
