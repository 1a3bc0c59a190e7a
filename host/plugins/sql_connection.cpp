#include "host/plugins/sql_connection.h"

#include <glib.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/glib_handles.h"
#include "host/log.h"
#include "host/utf8.h"

namespace host {

namespace {

constexpr const char* kTarget = "host::sql";
constexpr int kBusyTimeoutMs = 5000;
constexpr std::size_t kCachedStatements = 64;

struct DbDeleter {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// The page's SQL reaches its own database file and nothing else: no other file
// may be attached (VACUUM INTO attaches too) and no code loaded. The page needs
// no virtual table, and the FTS tokenizer function hands out and takes code
// addresses (a bound value passes even with the tokenizer switched off), so
// both are refused as well.
int authorize(void*, int action, const char* arg1, const char* arg2, const char*, const char*) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
        case SQLITE_CREATE_VTABLE:
        case SQLITE_DROP_VTABLE: return SQLITE_DENY;
        case SQLITE_FUNCTION:
            if (arg2 && (sqlite3_stricmp(arg2, "load_extension") == 0 || sqlite3_stricmp(arg2, "fts3_tokenizer") == 0))
                return SQLITE_DENY;
            return SQLITE_OK;
        default: return SQLITE_OK;
    }
}

bool only_blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
    return true;
}

const char* json_type_name(const Json& v) { return v.type_name(); }

}  // namespace

Result<std::unique_ptr<SqlConnection>> SqlConnection::open(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    // A link planted in the file's place would lead the page's writes to a file
    // of the link's choosing.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    std::unique_ptr<sqlite3, DbDeleter> db(raw);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
        if (db && sqlite3_extended_errcode(db.get()) == SQLITE_CANTOPEN_SYMLINK) msg = "it is a symbolic link";
        return error(fmt::format("cannot open database {}: {}", file.string(), msg));
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // Debian builds SQLite with the two-argument FTS tokenizer switched on; the
    // defensive mode keeps the page from editing the schema text or the pages
    // underneath it, and an untrusted schema runs no function with side effects.
    // A connection without them is not handed out.
    const std::pair<int, int> guards[] = {{SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0},
                                          {SQLITE_DBCONFIG_DEFENSIVE, 1},
                                          {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0}};
    for (auto [option, value] : guards) {
        int now = -1;
        if (sqlite3_db_config(db.get(), option, value, &now) != SQLITE_OK || now != value)
            return error(
                fmt::format("cannot open database {}: this SQLite cannot set option {}", file.string(), option));
    }
    sqlite3_limit(db.get(), SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(db.get(), &authorize, nullptr);
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);

    if (sqlite3_limit(db.get(), SQLITE_LIMIT_VARIABLE_NUMBER, -1) < kMinBoundParameters)
        sqlite3_limit(db.get(), SQLITE_LIMIT_VARIABLE_NUMBER, kMinBoundParameters);
    const int vars = sqlite3_limit(db.get(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    if (vars < kMinBoundParameters)
        return error(fmt::format("cannot open database {}: this SQLite binds at most {} parameters per statement",
                                 file.string(), vars));

    auto conn = std::make_unique<SqlConnection>(base::PassKey<SqlConnection>{}, db.release());
    // The write-ahead journal lets a backup copy the main file once it is merged;
    // a file system that cannot keep one leaves the rollback journal, which is fine.
    auto mode = conn->select("PRAGMA journal_mode = WAL", Json::array());
    if (!mode) HV_WARN(kTarget, "cannot switch {} to the write-ahead journal: {}", file.string(), mode.error());
    auto fk = conn->execute("PRAGMA foreign_keys = ON", Json::array());
    if (!fk) HV_WARN(kTarget, "cannot enable foreign keys on {}: {}", file.string(), fk.error());
    return conn;
}

Json rows_as_objects(const Json& reply) {
    Json rows = Json::array();
    const Json& names = reply.at("columns");
    for (const Json& values : reply.at("rows")) {
        Json row = Json::object();
        for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
            row[names[i].get<std::string>()] = values[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

void SqlConnection::StmtDeleter::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

SqlConnection::~SqlConnection() {
    cache_.clear();
    sqlite3_close_v2(db_);
}

namespace {

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using OwnedStmt = std::unique_ptr<sqlite3_stmt, Finalize>;

Result<OwnedStmt> prepare(sqlite3* db, std::string_view query) {
    if (query.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return error("the query is too long");
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc =
        sqlite3_prepare_v3(db, query.data(), static_cast<int>(query.size()), SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    OwnedStmt stmt(raw);
    if (rc != SQLITE_OK) return error(sqlite3_errmsg(db));
    if (!stmt) return error("the query holds no SQL statement");

    // One query text is one statement: running only the first of several would
    // silently drop the rest, and running them all would hide which one failed.
    std::string_view rest(tail, static_cast<std::size_t>(query.data() + query.size() - tail));
    if (!only_blank(rest)) {
        sqlite3_stmt* next = nullptr;
        rc = sqlite3_prepare_v3(db, rest.data(), static_cast<int>(rest.size()), 0, &next, nullptr);
        OwnedStmt guard(next);
        if (rc != SQLITE_OK || next)
            return error("the query holds more than one SQL statement; send one statement per call");
    }
    return stmt;
}

Result<void> bind_one(sqlite3* db, sqlite3_stmt* stmt, int pos, const CallValue& v) {
    int rc = SQLITE_OK;
    switch (v.kind) {
        case CallValue::Kind::Null: rc = sqlite3_bind_null(stmt, pos); break;
        case CallValue::Kind::Boolean: rc = sqlite3_bind_int64(stmt, pos, v.boolean ? 1 : 0); break;
        case CallValue::Kind::Integer: rc = sqlite3_bind_int64(stmt, pos, v.integer); break;
        case CallValue::Kind::UnsignedInteger:
            rc = v.unsigned_integer <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                     ? sqlite3_bind_int64(stmt, pos, static_cast<std::int64_t>(v.unsigned_integer))
                     : sqlite3_bind_double(stmt, pos, static_cast<double>(v.unsigned_integer));
            break;
        case CallValue::Kind::Real: rc = sqlite3_bind_double(stmt, pos, v.real); break;
        case CallValue::Kind::Text:
            rc = sqlite3_bind_text64(stmt, pos, v.text.data(), v.text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case CallValue::Kind::Other:
            return error(
                fmt::format("value {} is {}; only numbers, text, booleans and null can be bound", pos, v.type));
    }
    if (rc != SQLITE_OK) return error(sqlite3_errmsg(db));
    return success();
}

// A value of the tree as binding reads it.
CallValue call_value(const Json& v) {
    CallValue out;
    out.type = json_type_name(v);
    switch (v.type()) {
        case Json::value_t::null: break;
        case Json::value_t::boolean:
            out.kind = CallValue::Kind::Boolean;
            out.boolean = v.get<bool>();
            break;
        case Json::value_t::number_integer:
            out.kind = CallValue::Kind::Integer;
            out.integer = v.get<std::int64_t>();
            break;
        case Json::value_t::number_unsigned:
            out.kind = CallValue::Kind::UnsignedInteger;
            out.unsigned_integer = v.get<std::uint64_t>();
            break;
        case Json::value_t::number_float:
            out.kind = CallValue::Kind::Real;
            out.real = v.get<double>();
            break;
        case Json::value_t::string:
            out.kind = CallValue::Kind::Text;
            out.text = v.get_ref<const std::string&>();
            break;
        default: out.kind = CallValue::Kind::Other;
    }
    return out;
}

Result<void> check_count(sqlite3_stmt* stmt, std::size_t given) {
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (given != static_cast<std::size_t>(expected))
        return error(fmt::format("the query has {} parameters but {} values were given", expected, given));
    return success();
}

Result<void> bind_all(sqlite3* db, sqlite3_stmt* stmt, const Json& values) {
    static const Json kEmpty = Json::array();
    const Json& list = values.is_null() ? kEmpty : values;
    if (!list.is_array()) return error(fmt::format("values must be an array, got {}", json_type_name(list)));
    if (auto c = check_count(stmt, list.size()); !c) return c;
    int pos = 0;
    for (const Json& v : list)
        if (auto b = bind_one(db, stmt, ++pos, call_value(v)); !b) return b;
    return success();
}

Result<void> bind_all(sqlite3* db, sqlite3_stmt* stmt, const CallValues& values) {
    if (auto c = check_count(stmt, values.size()); !c) return c;
    int pos = 0;
    return values.for_each([&](const CallValue& v) { return bind_one(db, stmt, ++pos, v); });
}

// JSON text the way the JSON library writes it: two-character escapes where
// JSON has them, \u00XX for the other control characters, UTF-8 kept as it is.
void put_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    out.append(s, plain, std::string_view::npos);
    out += '"';
}

void put_text(std::string& out, const char* p, std::size_t n) {
    if (n == 0 || g_utf8_validate_len(p, static_cast<gssize>(n), nullptr))
        return put_json_string(out, std::string_view(p, n));
    // Not UTF-8 (or holding NUL, which the check above stops at): repaired first.
    put_json_string(out, to_valid_utf8(std::string_view(p, n)));
}

void put_double(std::string& out, double v) {
    // JSON has no infinity; the JSON library writes it as null too.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    out += text;
    // A real stays a real when read back.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// How many bytes column `i` of the current row adds at least, without reading it.
// (The size of a number is not asked: SQLite would write it out as text for that.)
std::size_t least_bytes(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_TEXT: return static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)) + 2;
        case SQLITE_BLOB: return (static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)) + 2) / 3 * 4 + 14;
        default: return 0;
    }
}

void put_column(std::string& out, sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: {
            char buf[24];
            const auto r =
                std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
            out.append(buf, r.ptr);
            return;
        }
        case SQLITE_FLOAT: return put_double(out, sqlite3_column_double(stmt, i));
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            const int n = sqlite3_column_bytes(stmt, i);
            return put_text(out, p ? p : "", p ? static_cast<std::size_t>(n) : 0);
        }
        case SQLITE_BLOB: {
            // One text rather than an array of numbers: an array costs tens of
            // bytes and an allocation per byte of the blob, seconds and hundreds
            // of megabytes for a few megabytes of data.
            const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
            const int n = sqlite3_column_bytes(stmt, i);
            base::GCharHandle text(g_base64_encode(p, static_cast<gsize>(n)));
            out += R"({"base64":")";
            out += text ? text.get() : "";
            out += "\"}";
            return;
        }
        default: out += "null";
    }
}

}  // namespace

Result<sqlite3_stmt*> SqlConnection::statement(std::string_view query) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first == query) {
            cache_.splice(cache_.begin(), cache_, it);
            return cache_.front().second.get();
        }
    }
    auto fresh = prepare(db_, query);
    if (!fresh) return Error{fresh.error()};
    cache_.emplace_front(std::string(query), Stmt(fresh.value().release()));
    if (cache_.size() > kCachedStatements) cache_.pop_back();
    return cache_.front().second.get();
}

namespace {

// Leaves a cached statement ready for its next use, whatever happened to it, so
// that it holds no lock and no bound values between calls.
struct ResetOnExit {
    sqlite3_stmt* s;
    ~ResetOnExit() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

}  // namespace

Result<std::string> SqlConnection::select_text(std::string_view query, const Json& values, std::size_t limit) {
    return select_text(
        query, [&](sqlite3_stmt* s) { return bind_all(db_, s, values); }, limit);
}

Result<std::string> SqlConnection::select_text(std::string_view query, const CallValues& values, std::size_t limit) {
    return select_text(
        query, [&](sqlite3_stmt* s) { return bind_all(db_, s, values); }, limit);
}

Result<std::string> SqlConnection::select_text(std::string_view query, const Bind& bind, std::size_t limit) {
    auto stmt = statement(query);
    if (!stmt) return Error{stmt.error()};
    sqlite3_stmt* s = stmt.value();
    ResetOnExit reset{s};
    if (auto b = bind(s); !b) return Error{b.error()};

    auto too_large = [&] {
        HV_WARN(kTarget, "refused a select whose rows pass {} MiB: {}", limit >> 20, echoed(query));
        return error(
            fmt::format("the rows of this select pass {} MiB, the most one answer may carry; "
                        "select fewer rows or columns",
                        limit >> 20));
    };
    // Column names are read after the first step: a statement that SQLite
    // prepared again for a changed schema ("SELECT *") may have other columns.
    int columns = -1;
    std::string out;
    for (;;) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return error(sqlite3_errmsg(db_));
        if (columns < 0) {
            columns = sqlite3_column_count(s);
            out = R"({"columns":[)";
            for (int i = 0; i < columns; ++i) {
                if (i) out += ',';
                const char* n = sqlite3_column_name(s, i);
                put_text(out, n ? n : "", n ? std::strlen(n) : 0);
            }
            out += R"(],"rows":[)";
        } else {
            out += ',';
        }
        // A huge value is refused before it is copied, so the text never grows
        // far past the limit.
        std::size_t least = out.size();
        for (int i = 0; i < columns; ++i) least += least_bytes(s, i);
        if (least > limit) return too_large();
        out += '[';
        for (int i = 0; i < columns; ++i) {
            if (i) out += ',';
            put_column(out, s, i);
        }
        out += ']';
        if (out.size() > limit) return too_large();
    }
    if (columns < 0) return std::string(R"({"columns":[],"rows":[]})");
    out += "]}";
    return out;
}

Result<Json> SqlConnection::select(std::string_view query, const Json& values) {
    auto text = select_text(query, values);
    if (!text) return Error{text.error()};
    return rows_as_objects(Json::parse(text.value()));
}

Result<Json> SqlConnection::execute(std::string_view query, const Json& values) {
    return execute(query, [&](sqlite3_stmt* s) { return bind_all(db_, s, values); });
}

Result<Json> SqlConnection::execute(std::string_view query, const CallValues& values) {
    return execute(query, [&](sqlite3_stmt* s) { return bind_all(db_, s, values); });
}

Result<Json> SqlConnection::execute(std::string_view query, const Bind& bind) {
    auto stmt = statement(query);
    if (!stmt) return Error{stmt.error()};
    sqlite3_stmt* s = stmt.value();
    ResetOnExit reset{s};
    if (auto b = bind(s); !b) return Error{b.error()};

    const sqlite3_int64 before = sqlite3_total_changes64(db_);
    for (;;) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return error(sqlite3_errmsg(db_));
    }
    // sqlite3_changes keeps the count of the last statement that changed rows,
    // so a statement that changed none would report someone else's count.
    const sqlite3_int64 affected = sqlite3_total_changes64(db_) == before ? 0 : sqlite3_changes64(db_);
    return Json{{"rowsAffected", static_cast<std::int64_t>(affected)},
                {"lastInsertId", static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_))}};
}

}  // namespace host
