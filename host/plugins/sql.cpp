#include "host/plugins/sql.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "host/args.h"
#include "host/log.h"
#include "host/plugins/sql_connection.h"
#include "host/utf8.h"
#include "platform/dirs.h"

namespace host {

namespace {

constexpr const char* kTarget = "host::sql";
constexpr std::string_view kPrefix = "sqlite:";

// One database: its connection and the queue that runs its statements in order.
// Jobs keep the database alive, so a close never pulls it from under a statement.
class Database : public std::enable_shared_from_this<Database> {
public:
    Database(std::unique_ptr<SqlConnection> conn, TaskRuntime& rt) : conn_(std::move(conn)), queue_(rt) {}

    // Runs `job` after the jobs posted before it; a job that throws answers
    // `reply` with the exception's text and does not stall the ones after it.
    void post(Reply reply, std::function<void(SqlConnection*)> job) {
        queue_.push(std::move(reply), [self = shared_from_this(), job = std::move(job)] { job(self->conn_.get()); });
    }

    // Ends the connection after the statements queued before it.
    void post_close(const Reply& reply) {
        post(reply, [self = shared_from_this(), reply](SqlConnection*) {
            self->conn_.reset();
            reply.ok(true);
        });
    }

private:
    std::unique_ptr<SqlConnection> conn_;  // touched only by the queue's jobs
    SerialQueue queue_;
};

// A folder and database files that an earlier version left readable by other
// users are made the owner's alone; new ones are created so (the process's
// file mode mask). A link is left as it is: opening it is refused anyway.
void keep_private(const std::filesystem::path& folder, const std::filesystem::path& file) {
    auto tighten = [](const std::filesystem::path& p, mode_t want, bool folder) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return;
        if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
        if (::chmod(p.c_str(), want) != 0)
            HV_WARN(kTarget, "cannot make {} private: {}", p.string(), platform::error_text(errno));
    };
    tighten(folder, 0700, true);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) tighten(file.string() + suffix, 0600, false);
}

}  // namespace

struct SqlDatabases::State {
    std::filesystem::path config_dir;
    TaskRuntime* runtime = nullptr;
    // Loads run one at a time, so one database is never opened twice; they make
    // the folder and open the file without holding `mu`, which the main thread
    // takes for every statement.
    std::unique_ptr<SerialQueue> loads;
    std::mutex mu;
    std::map<std::string, std::shared_ptr<Database>> open;

    std::shared_ptr<Database> find(const std::string& db) {
        std::lock_guard lock(mu);
        auto it = open.find(db);
        return it == open.end() ? nullptr : it->second;
    }
};

Result<std::filesystem::path> sql_database_path(const std::filesystem::path& config_dir, std::string_view db) {
    if (db.substr(0, kPrefix.size()) != kPrefix)
        return error(fmt::format("database \"{}\" must be \"sqlite:\" followed by a file name", echoed(db)));
    const std::string_view name = db.substr(kPrefix.size());
    if (name.empty()) return error(fmt::format("database \"{}\" names no file", echoed(db)));
    // The name must stay a file of the configuration directory: no way up, down
    // or out of it.
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos || name == ".")
        return error(
            fmt::format("database \"{}\" must be a plain file name inside the configuration directory", echoed(db)));
    // Nor may it take the place of a file that the directory already has a use
    // for: the folder of the database copies, or SQLite's companions of another
    // database (opening one as a database would damage the database it belongs to).
    if (name == kSqlBackupsFolder)
        return error(fmt::format("database \"{}\" is the name of the backups folder", echoed(db)));
    for (std::string_view companion : {"-wal", "-shm", "-journal"})
        if (name.ends_with(companion))
            return error(
                fmt::format("database \"{}\" ends in {}, the name of a journal file of SQLite", echoed(db), companion));
    return config_dir / std::filesystem::path(std::string(name));
}

SqlDatabases::SqlDatabases(std::filesystem::path config_dir, TaskRuntime& runtime) : state_(std::make_shared<State>()) {
    state_->config_dir = std::move(config_dir);
    state_->runtime = &runtime;
    state_->loads = std::make_unique<SerialQueue>(runtime);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): every command of the plugin takes its arguments so
void SqlDatabases::load(Json args, const Reply& reply) const {
    auto db = Args("plugin:sql|load", args).text("db");
    if (!db) return reply.err(db.error());
    auto file = sql_database_path(state_->config_dir, db.value());
    if (!file) return reply.err(file.error());

    state_->loads->push(reply, [state = state_, db = db.value(), file = file.value(), reply] {
        if (state->find(db)) return reply.ok(db);
        {
            // Each database holds a file and its companions open, and its cache.
            std::lock_guard lock(state->mu);
            if (state->open.size() >= kMaxOpenDatabases)
                return reply.err(fmt::format(
                    "cannot open database {}: {} databases are open already, the most a page may hold; close one first",
                    echoed(db), kMaxOpenDatabases));
        }
        std::error_code ec;
        std::filesystem::create_directories(state->config_dir, ec);
        if (ec) {
            auto text =
                fmt::format("cannot create {}: {}", state->config_dir.string(), platform::error_text(ec.value()));
            HV_ERROR(kTarget, "{}", text);
            return reply.err(text);
        }
        keep_private(state->config_dir, file);
        auto conn = SqlConnection::open(file);
        if (!conn) {
            HV_ERROR(kTarget, "{}", conn.error());
            return reply.err(conn.error());
        }
        auto database = std::make_shared<Database>(std::move(conn).value(), *state->runtime);
        {
            std::lock_guard lock(state->mu);
            state->open.emplace(db, std::move(database));
        }
        HV_INFO(kTarget, "opened {}", file.string());
        reply.ok(db);
    });
}

namespace {

// A statement's values: as the call reader kept them, or else the tree's "values".
struct Values {
    Json tree;
    CallValues kept;
};

// Runs the statement on its connection and answers the call.
using Run = void (*)(SqlConnection&, const std::string& query, const Values& values, const Reply& reply);

void queue_statement(SqlDatabases::State& state, const char* cmd, Json json, CallValues kept, const Reply& reply,
                     Run run);

}  // namespace

void SqlDatabases::select_kept(Json args, CallValues values, const Reply& reply) const {
    // Written straight to JSON text on the worker: the main thread only hands it on.
    queue_statement(*state_, "plugin:sql|select", std::move(args), std::move(values), reply,
                    [](SqlConnection& conn, const std::string& query, const Values& values, const Reply& reply) {
                        auto text = values.kept.held() ? conn.select_text(query, values.kept)
                                                       : conn.select_text(query, values.tree);
                        if (!text) return reply.err(text.error());
                        reply.ok_json_text(std::move(text).value());
                    });
}

void SqlDatabases::execute_kept(Json args, CallValues values, const Reply& reply) const {
    queue_statement(
        *state_, "plugin:sql|execute", std::move(args), std::move(values), reply,
        [](SqlConnection& conn, const std::string& query, const Values& values, const Reply& reply) {
            reply.finish(values.kept.held() ? conn.execute(query, values.kept) : conn.execute(query, values.tree));
        });
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): every command of the plugin takes its arguments so
void SqlDatabases::close(Json args, const Reply& reply) const {
    std::vector<std::shared_ptr<Database>> closing;
    auto db = Args("plugin:sql|close", args).optional_text("db");
    if (!db) return reply.err(db.error());
    if (db.value()) {
        std::lock_guard lock(state_->mu);
        auto it = state_->open.find(*db.value());
        if (it == state_->open.end()) return reply.err(fmt::format("database {} is not loaded", echoed(*db.value())));
        closing.push_back(it->second);
        state_->open.erase(it);
    } else {
        std::lock_guard lock(state_->mu);
        for (auto& [name, database] : state_->open) closing.push_back(database);
        state_->open.clear();
    }
    if (closing.empty()) return reply.ok(true);

    // Answer once every connection has finished what was queued before the close.
    struct Countdown {
        std::mutex mu;
        std::size_t left;
        Reply reply;
    };
    auto count = std::make_shared<Countdown>();
    count->left = closing.size();
    count->reply = reply;
    for (auto& database : closing) {
        database->post_close(Reply([count](const Result<Json>&) {
            std::lock_guard lock(count->mu);
            if (--count->left == 0) count->reply.ok(true);
        }));
    }
}

namespace {

// Takes the call's arguments over: a batch's values reach the statement without a copy.
void queue_statement(SqlDatabases::State& state, const char* cmd, Json json, CallValues kept, const Reply& reply,
                     Run run) {
    Args args(cmd, json);
    auto db = args.text("db");
    if (!db) return reply.err(db.error());
    auto query = args.text("query");
    if (!query) return reply.err(query.error());
    Values values{args.find("values") ? std::move(json["values"]) : Json::array(), std::move(kept)};
    auto database = state.find(db.value());
    if (!database) return reply.err(fmt::format("database {} is not loaded", echoed(db.value())));
    database->post(reply,
                   [query = std::move(query).value(), values = std::move(values), reply, run](SqlConnection* conn) {
                       if (!conn) return reply.err("database is closed");
                       run(*conn, query, values, reply);
                   });
}

}  // namespace

Plugin sql_plugin(std::filesystem::path config_dir) {
    SqlDatabases dbs(std::move(config_dir));
    Plugin p;
    p.name = "sql";
    p.commands["load"] = [dbs](App&, Invocation& inv) { dbs.load(inv.args, inv.reply); };
    p.commands["select"] = [dbs](App&, Invocation& inv) {
        dbs.select_kept(std::move(inv.args), std::move(inv.values), inv.reply);
    };
    p.commands["execute"] = [dbs](App&, Invocation& inv) {
        dbs.execute_kept(std::move(inv.args), std::move(inv.values), inv.reply);
    };
    p.reads_kept_values = {"select", "execute"};
    p.commands["close"] = [dbs](App&, Invocation& inv) { dbs.close(inv.args, inv.reply); };
    return p;
}

}  // namespace host
