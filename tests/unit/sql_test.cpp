// The SQL plugin: its SQLite core on real database files, and the commands as
// the page calls them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "host/json_parse.h"
#include "host/log.h"
#include "host/plugins/sql.h"
#include "host/plugins/sql_connection.h"
#include "tests/unit/data_test_support.h"

namespace {

using host::Json;
using host::SqlConnection;
using host::SqlDatabases;

// Opens a connection for a test. A failure is recorded with ADD_FAILURE, which lets the function
// go on and return a value, so the caller gets nullptr and the test is already marked as failed.
std::unique_ptr<SqlConnection> open_db(const std::filesystem::path& file) {
    auto conn = SqlConnection::open(file);
    if (!conn) ADD_FAILURE() << conn.error();
    return conn ? std::move(conn).value() : nullptr;
}

// GoogleTest builds a new fixture for each test, so each test starts with its own folder and an
// empty core.db; nothing carries over from one test to the next.
class SqlCore : public ::testing::Test {
protected:
    data_test::TempDir dir;
    // Must stay below dir: its initializer uses dir.path(), and members are destroyed in reverse
    // order, so the connection is gone before the folder object is.
    std::unique_ptr<SqlConnection> db = open_db(dir.path() / "core.db");

    // Runs a select that is expected to succeed and returns its rows as an array of objects keyed
    // by column name. It uses EXPECT because the ASSERT macros cannot be used in a function that
    // returns a value.
    Json rows(const std::string& q, const Json& values = Json::array()) {
        auto r = db->select(q, values);
        EXPECT_TRUE(r.ok()) << q << ": " << r.error();
        // A failed select gives JSON null, not an empty array, so a comparison with Json::array()
        // cannot pass by accident.
        return r ? r.value() : Json();
    }
    // The counterpart of rows() for statements that write or set something up. The result is an
    // object with rowsAffected and lastInsertId, which many callers ignore because a failure is
    // already recorded here.
    Json exec(const std::string& q, const Json& values = Json::array()) {
        auto r = db->execute(q, values);
        EXPECT_TRUE(r.ok()) << q << ": " << r.error();
        return r ? r.value() : Json();
    }
};

TEST_F(SqlCore, BindsEachJsonTypeAsTheMatchingSqliteType) {
    struct Case {
        Json in;
        const char* type;
        Json out;
    };
    // The last case is 2^64 - 1, above the largest signed 64-bit integer (9223372036854775807), so
    // it can only be kept as a real and comes back rounded to a double.
    const Case cases[] = {
        {42, "integer", 42},
        {-9007199254740993LL, "integer", -9007199254740993LL},  // beyond a double's exact range
        {1.5, "real", 1.5},
        {2.0, "real", 2.0},
        {"héllo", "text", "héllo"},
        {nullptr, "null", nullptr},
        {true, "integer", 1},
        {false, "integer", 0},
        {18446744073709551615ULL, "real", 18446744073709551615.0},
    };
    for (const auto& c : cases) {
        // ?1 stands twice but is one parameter, so a single bound value yields both the value read
        // back and the type SQLite gave it.
        Json r = rows("SELECT ?1 AS v, typeof(?1) AS t", Json::array({c.in}));
        ASSERT_EQ(r.size(), 1u) << c.in;
        EXPECT_EQ(r[0]["t"], c.type) << c.in;
        EXPECT_EQ(r[0]["v"], c.out) << c.in;
        // The JSON library holds 2 and 2.0 to be equal, so the comparison above would accept a
        // real that came back as an integer. This check tells the two apart.
        EXPECT_EQ(r[0]["v"].is_number_float(), c.out.is_number_float()) << c.in;
    }
}

// A statement's values as the bridge hands them on: left in the call reader's
// document (see parse_call) and bound from there.
host::CallValues kept(const std::string& values) {
    // Pastes the list into a complete call text, so the values come out of the real reader and not
    // from a tree built by the test. The argument must therefore be valid JSON for an array. The
    // returned copy is used after the parsed call is gone.
    auto call = host::parse_call(R"({"cmd":"plugin:sql|execute","args":{"values":)" + values + "}}");
    EXPECT_TRUE(call.ok() && call.value().values.held()) << values;
    return call.ok() ? call.value().values : host::CallValues();
}

// Each kind binds as the tree of the same text binds it, and as the kind it is.
TEST_F(SqlCore, BindsValuesKeptByTheCallReaderAsTheTreeBindsThem) {
    struct Case {
        const char* value;
        const char* type;
        const char* hex;  // of the bound value, as SQLite writes it out
    } cases[] = {
        {"42", "integer", "3432"},
        {"9007199254740993", "integer", "39303037313939323534373430393933"},  // beyond a double's exact range
        {"-9223372036854775808", "integer", "2D39323233333732303336383534373735383038"},
        {"9223372036854775807", "integer", "39323233333732303336383534373735383037"},
        {"18446744073709551615", "real", "312E3834343637343430373337303936652B3139"},
        {"0.25", "real", "302E3235"},
        {"2.0", "real", "322E30"},
        {"1e300", "real", "312E30652B333030"},
        {"null", "null", ""},
        {"true", "integer", "31"},
        {"false", "integer", "30"},
        {R"("say \"hi\"")", "text", "73617920226869 22"},
        {R"("Ж😀")", "text", "D096F09F9880"},
        {R"("a\u0000b")", "text", "610062"},
        {R"("")", "text", ""},
    };
    const std::string q = "SELECT ?1 AS v, typeof(?1) AS t, hex(?1) AS h";
    for (const auto& c : cases) {
        const std::string list = std::string("[") + c.value + "]";
        // The same statement runs once with the reader's values and once with the parsed tree. The
        // whole reply texts are compared, so a difference in number format or type shows up even
        // where both would read as equal JSON.
        auto from_kept = db->select_text(q, kept(list));
        auto from_tree = db->select_text(q, Json::parse(list));
        ASSERT_TRUE(from_kept.ok()) << c.value << ": " << from_kept.error();
        ASSERT_TRUE(from_tree.ok()) << c.value << ": " << from_tree.error();
        EXPECT_EQ(from_kept.value(), from_tree.value()) << c.value;
        // select_text answers column names once and rows as plain arrays; rows_as_objects joins
        // the two again so that the columns can be looked up by name.
        const Json row = host::rows_as_objects(Json::parse(from_kept.value())).at(0);
        EXPECT_EQ(row["t"], c.type) << c.value;
        std::string hex = c.hex;
        // The blank in one of the expected texts is there for reading only; hex() writes none.
        std::erase(hex, ' ');
        EXPECT_EQ(row["h"], hex) << c.value;
    }

    // Many values in order, through execute as well.
    exec("CREATE TABLE k (a, b, c)");
    // Six values in one flat list fill two rows of three by position: the first row takes 1, "two"
    // and 3.5, the second null, false and -7. The false is read back as 0 because SQLite has no
    // boolean type.
    auto put = db->execute("INSERT INTO k VALUES (?, ?, ?), (?, ?, ?)", kept(R"([1, "two", 3.5, null, false, -7])"));
    ASSERT_TRUE(put.ok()) << put.error();
    EXPECT_EQ(put.value()["rowsAffected"], 2);
    EXPECT_EQ(rows("SELECT a, b, c FROM k ORDER BY rowid"),
              Json::parse(R"([{"a":1,"b":"two","c":3.5},{"a":null,"b":0,"c":-7}])"));
}

// The same refusals, word for word, whichever side holds the values; none binds a
// nested array or an object.
TEST_F(SqlCore, RefusesKeptValuesAsItRefusesTheTrees) {
    // The list mixes two reasons for refusal: a value of a kind that cannot be bound, and a count
    // that does not match the parameters. A nested array counts as one value, so [1, [2, 3]] has
    // the right count for two parameters and fails on its kind.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT ?", "[[1]]"}, {"SELECT ?", "[{}]"}, {"SELECT ?, ?", "[1, [2, 3]]"},        {"SELECT ?, ?", "[1]"},
        {"SELECT 1", "[1]"},   {"SELECT ?", "[]"},   {"SELECT ?, ?", R"(["a", {"b": 1}])"},
    };
    for (const auto& [query, values] : cases) {
        auto from_kept = db->select_text(query, kept(values));
        auto from_tree = db->select_text(query, Json::parse(values));
        ASSERT_FALSE(from_kept.ok()) << query << " " << values;
        ASSERT_FALSE(from_tree.ok()) << query << " " << values;
        EXPECT_EQ(from_kept.error(), from_tree.error());
        // execute must refuse with the very text select_text gave for the tree, so the check
        // cannot differ between reading and writing statements.
        auto run = db->execute(query, kept(values));
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.error(), from_tree.error());
    }
    // The position in the text counts from 1, as SQLite numbers its parameters: the only value is
    // "value 1", and the object in second place below is "value 2".
    EXPECT_EQ(db->select_text("SELECT ?", kept("[[1]]")).error(),
              "value 1 is array; only numbers, text, booleans and null can be bound");
    EXPECT_EQ(db->select_text("SELECT ?, ?", kept(R"([1, {"a": 2}])")).error(),
              "value 2 is object; only numbers, text, booleans and null can be bound");
}

TEST_F(SqlCore, ConvertsColumnsToJson) {
    exec("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n)");
    exec("INSERT INTO t VALUES (7, 0.25, 'abc', x'00ff10', NULL)");
    Json r = rows("SELECT * FROM t");
    ASSERT_EQ(r.size(), 1u);
    // A blob becomes an object with one base64 member, which keeps it apart from a text column
    // holding the same characters. Three bytes make exactly four characters (AP8Q); the four bytes
    // of zeroblob(4) below need a second, padded group, hence eight.
    EXPECT_EQ(r[0], Json::parse(R"({"i":7,"r":0.25,"s":"abc","b":{"base64":"AP8Q"},"n":null})"));
    EXPECT_EQ(rows("SELECT x'' AS b, zeroblob(4) AS z")[0],
              Json::parse(R"({"b":{"base64":""},"z":{"base64":"AAAAAA=="}})"));

    // A blob of megabytes is one text of a third more, not an array of numbers.
    Json big = rows("SELECT randomblob(8388608) AS b");
    ASSERT_TRUE(big[0]["b"]["base64"].is_string());
    // Base64 writes four characters for each group of three bytes. 8388608 / 3 is 2796202 in whole
    // numbers with 2 bytes left over, so the length is 2796202 * 4 + 4 = 11184812. The division
    // must come first for this to hold.
    EXPECT_EQ(big[0]["b"]["base64"].get_ref<const std::string&>().size(), 8388608u / 3 * 4 + 4);
    EXPECT_LT(big.dump().size(), 12u << 20);

    // Text that is not UTF-8 still becomes valid JSON text.
    r = rows("SELECT CAST(x'61ff62' AS TEXT) AS s");
    // The byte ff is not valid UTF-8 and is replaced by U+FFFD, the bytes EF BF BD. The literal is
    // split because b is a hex digit: written in one piece, the escape \xBD would take the b in as
    // well.
    EXPECT_EQ(r[0]["s"],
              "a\xEF\xBF\xBD"
              "b");
    // By default the JSON library throws when it writes out a string that is not valid UTF-8, so
    // this would fail if the raw byte had come through.
    EXPECT_NO_THROW((void)r.dump());

    // No rows must give an empty array and not null, so that a caller can loop over the result
    // without a special case.
    EXPECT_EQ(rows("SELECT 1 WHERE 0"), Json::array());
    EXPECT_EQ(rows("PRAGMA user_version"), Json::parse(R"([{"user_version":0}])"));
    exec("PRAGMA user_version = 2");
    EXPECT_EQ(rows("PRAGMA user_version"), Json::parse(R"([{"user_version":2}])"));
}

// The reply text is what the page parses: the same values the JSON library
// would write, column names once.
TEST_F(SqlCore, WritesRowsAsJsonTextWithColumnNamesOnce) {
    struct Case {
        const char* query;
        const char* text;
    };
    const Case cases[] = {
        {"SELECT 1 AS a, 'x' AS b UNION ALL SELECT 2, NULL", R"({"columns":["a","b"],"rows":[[1,"x"],[2,null]]})"},
        {"SELECT 1 WHERE 0", R"({"columns":[],"rows":[]})"},
        {"SELECT 2.0 AS r, -0.0 AS z, 0.1 AS t, 1e300 AS e, 9e999 AS inf, -9223372036854775808 AS lo",
         R"({"columns":["r","z","t","e","inf","lo"],"rows":[[2.0,-0.0,0.1,1e+300,null,-9223372036854775808]]})"},
        {"SELECT 'q\"b\\' || char(10, 9, 13, 8, 12, 1, 31, 127) || 'é' AS \"a\"\"b\"",
         "{\"columns\":[\"a\\\"b\"],\"rows\":[[\"q\\\"b\\\\\\n\\t\\r\\b\\f\\u0001\\u001f\x7f\xC3\xA9\"]]}"},
        {"SELECT CAST(x'61ff6200' AS TEXT) AS s, x'00ff10' AS b",
         "{\"columns\":[\"s\",\"b\"],\"rows\":[[\"a\xEF\xBF\xBD"
         "b\\u0000\",{\"base64\":\"AP8Q\"}]]}"},
    };
    for (const auto& c : cases) {
        auto r = db->select_text(c.query, Json::array());
        ASSERT_TRUE(r.ok()) << c.query << ": " << r.error();
        EXPECT_EQ(r.value(), c.text) << c.query;
    }
    // Doubles in their shortest form read back exactly.
    for (double v : {0.1, 1.0 / 3, 123456.789, 5e-324, 1.7976931348623157e308, 2.5e-8, 4.35}) {
        // Compared with == on purpose: the written digits must lead back to the same double, also
        // for the smallest positive one (5e-324) and the largest finite one.
        Json r = rows("SELECT ? AS v", Json::array({v}));
        EXPECT_EQ(r[0]["v"].get<double>(), v);
        EXPECT_TRUE(r[0]["v"].is_number_float());
    }
}

// A select whose rows would make more text than one answer may carry is refused
// with a clear text and a log line, before the text grows far past the limit;
// the connection goes on working.
TEST_F(SqlCore, RefusesASelectReplyPastItsLimit) {
    // One capture object serves the whole test program, so it can hold records from elsewhere;
    // each case below clears it before it runs.
    auto& log = data_test::CapturedLog::instance();
    struct Case {
        const char* what;
        std::string query;
        std::size_t limit;
        bool refused;
    };
    // The recursive part has no end of its own; only the LIMIT number added by each case stops it.
    // Each row carries 100 characters of padding, so 1000 rows stay well below 1 MiB (1048576
    // bytes) and 20000 rows, at two million or more, pass it.
    const std::string many =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
        "SELECT i, printf('%.100c', 'x') AS pad FROM n LIMIT ";
    // The limit applies to the text of the answer, not to the stored bytes: a blob of 900000 bytes
    // becomes 1200000 base64 characters and is refused, one of 700000 becomes 933336 and fits. The
    // last case would come to more than 5 GB of padding alone, so it can only end soon if the
    // select stops at the limit.
    const Case cases[] = {
        {"rows that fit", many + "1000", 1 << 20, false},
        {"more rows than fit", many + "20000", 1 << 20, true},
        {"one text larger than the limit", "SELECT printf('%.2000000c', 'y') AS t", 1 << 20, true},
        {"one blob larger than the limit", "SELECT zeroblob(900000) AS b", 1 << 20, true},
        {"a blob that fits", "SELECT zeroblob(700000) AS b", 1 << 20, false},
        {"a table's worth past the real limit", many + "50000000", host::kMaxSelectReplyBytes, true},
    };
    for (const auto& c : cases) {
        // Without this, the warning of an earlier refused case would satisfy the search below.
        log.clear();
        auto r = db->select_text(c.query, Json::array(), c.limit);
        ASSERT_EQ(!r.ok(), c.refused) << c.what;
        if (!c.refused) {
            EXPECT_LE(r.value().size(), c.limit) << c.what;
            continue;
        }
        // The limit is shown in whole MiB: 1 << 20 shifted right by 20 gives 1.
        EXPECT_EQ(r.error(), fmt::format("the rows of this select pass {} MiB, the most one answer may carry; "
                                         "select fewer rows or columns",
                                         c.limit >> 20))
            << c.what;
        bool logged = false;
        for (const auto& rec : log.records())
            logged |= rec.level == host::log::Level::Warn && rec.target == "host::sql" &&
                      rec.message.find("refused a select") != std::string::npos;
        EXPECT_TRUE(logged) << c.what;
    }
    EXPECT_EQ(rows("SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
}

TEST_F(SqlCore, RefusesValuesItCannotBind) {
    struct Case {
        const char* query;
        Json values;
        const char* says;
    };
    const Case cases[] = {
        {"SELECT ?", Json::array({Json::object()}), "only numbers, text, booleans and null"},
        {"SELECT ?", Json::array({Json::array({1})}), "only numbers, text, booleans and null"},
        {"SELECT ?, ?", Json::array({1}), "2 parameters but 1 values"},
        {"SELECT 1", Json::array({1}), "0 parameters but 1 values"},
        {"SELECT ?", Json::object(), "values must be an array"},
    };
    for (const auto& c : cases) {
        // Only a part of each message is checked here. The count mismatch is refused in both
        // directions, too few values and too many.
        auto r = db->select(c.query, c.values);
        ASSERT_FALSE(r.ok()) << c.query;
        EXPECT_NE(r.error().find(c.says), std::string::npos) << r.error();
    }
    // JSON null stands for an empty list, while an object in the same place was refused above.
    EXPECT_TRUE(db->select("SELECT 1", nullptr).ok()) << "missing values mean none";
}

TEST_F(SqlCore, ReportsRowsAffectedAndLastInsertId) {
    exec("CREATE TABLE run (id INTEGER PRIMARY KEY AUTOINCREMENT, v INTEGER)");
    // The braces make a JSON array with the single element 10, not the number 10; the values must
    // come as an array.
    EXPECT_EQ(exec("INSERT INTO run (v) VALUES (?)", {10}), Json::parse(R"({"rowsAffected":1,"lastInsertId":1})"));
    // An insert of several rows reports the id of its last row: 2 and 3 are handed out here, and 3
    // is answered.
    EXPECT_EQ(exec("INSERT INTO run (v) VALUES (?), (?)", {11, 12}),
              Json::parse(R"({"rowsAffected":2,"lastInsertId":3})"));
    EXPECT_EQ(exec("DELETE FROM run")["rowsAffected"], 3);
    // AUTOINCREMENT never hands out an id again.
    EXPECT_EQ(exec("INSERT INTO run (v) VALUES (13)")["lastInsertId"], 4);
    EXPECT_EQ(exec("UPDATE run SET v = 0 WHERE v < 0")["rowsAffected"], 0);
    // A statement that changes no rows must not repeat the previous statement's count.
    exec("INSERT INTO run (v) VALUES (1), (2), (3)");
    EXPECT_EQ(exec("PRAGMA user_version = 1")["rowsAffected"], 0);
    EXPECT_EQ(exec("CREATE TABLE other (x)")["rowsAffected"], 0);
}

TEST_F(SqlCore, PassesSqliteErrorsOn) {
    exec("CREATE TABLE run (id INTEGER PRIMARY KEY, status TEXT NOT NULL)");
    // A partial index: it covers only rows whose status is 'active', so there can be at most one
    // of those while other values may repeat.
    exec("CREATE UNIQUE INDEX run_one_active ON run (status) WHERE status = 'active'");
    exec("INSERT INTO run (status) VALUES ('active')");
    auto dup = db->execute("INSERT INTO run (status) VALUES ('active')", Json::array());
    ASSERT_FALSE(dup.ok());
    // SQLite's message is passed on without any addition. It names the table and column and not
    // the index.
    EXPECT_EQ(dup.error(), "UNIQUE constraint failed: run.status");

    auto bad = db->select("SELEC 1", Json::array());
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("syntax error"), std::string::npos) << bad.error();
}

TEST_F(SqlCore, RunsExactlyOneStatementPerQuery) {
    // SQLite compiles the first statement of a text and hands back the rest, so the rest has to be
    // looked at before anything runs. Checked later, table a would already exist, which the count
    // below would show.
    auto two = db->execute("CREATE TABLE a (x); CREATE TABLE b (x)", Json::array());
    ASSERT_FALSE(two.ok());
    EXPECT_NE(two.error().find("more than one SQL statement"), std::string::npos) << two.error();
    EXPECT_EQ(rows("SELECT count(*) AS n FROM sqlite_master")[0]["n"], 0) << "nothing of it ran";

    // Trailing semicolons, blanks and comments are not a second statement.
    exec("CREATE TABLE a (x); ;  -- done\n /* really */ ");
    EXPECT_EQ(rows("SELECT count(*) AS n FROM sqlite_master")[0]["n"], 1);

    // Blanks or a comment alone compile to no statement at all. That has to be an error, not a
    // success that did nothing.
    EXPECT_FALSE(db->execute("   ", Json::array()).ok());
    EXPECT_FALSE(db->execute("-- only a comment", Json::array()).ok());
}

TEST_F(SqlCore, CannotReachOtherFilesOrLoadCode) {
    const auto other = dir.path() / "other.db";
    // The first two would create the other file if they ran, which is why its absence is checked
    // after the loop as well as the refusal.
    const std::string queries[] = {
        "ATTACH DATABASE '" + other.string() + "' AS o",
        "VACUUM INTO '" + other.string() + "'",
        "SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')",
    };
    for (const auto& q : queries) {
        auto r = db->execute(q, Json::array());
        ASSERT_FALSE(r.ok()) << q;
        // The shortened word matches both "authorized" and "authorization", so the test does not
        // depend on which of SQLite's wordings comes back.
        EXPECT_NE(r.error().find("authoriz"), std::string::npos) << r.error();
    }
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_FALSE(db->execute("DETACH DATABASE main", Json::array()).ok());
}

// The FTS tokenizer function reads and writes code addresses: the one-argument
// form leaks one, the two-argument form plants one that a virtual table then
// calls. All of it is refused, and the connection goes on working.
TEST_F(SqlCore, RefusesTheTokenizerFunctionAndVirtualTables) {
    struct Case {
        const char* query;
        Json values;
    };
    // SQL function names ignore case, so the mixed-case spelling must be caught as well. The
    // virtual tables cover more than one module, so a refusal tied to a single module name would
    // not be enough.
    const Case cases[] = {
        {"SELECT fts3_tokenizer('simple')", Json::array()},
        {"SELECT fts3_tokenizer('evil', x'4141414141414141')", Json::array()},
        // A bound argument passes SQLite's own switch for the two-argument form.
        {"SELECT fts3_tokenizer(?, ?)", Json::array({"evil", "AAAAAAAA"})},
        {"SELECT FTS3_Tokenizer('porter') AS p", Json::array()},
        {"CREATE VIRTUAL TABLE v USING fts3(tokenize=evil)", Json::array()},
        {"CREATE VIRTUAL TABLE v USING fts4(body)", Json::array()},
        {"CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)", Json::array()},
    };
    for (const auto& c : cases) {
        // Both ways of running a statement are tried, through a pointer to the member function.
        // The list compiles only while select and execute have the same signature.
        for (auto run : {&SqlConnection::select, &SqlConnection::execute}) {
            auto r = ((*db).*run)(c.query, c.values);
            ASSERT_FALSE(r.ok()) << c.query;
            EXPECT_NE(r.error().find("not authorized"), std::string::npos) << c.query << ": " << r.error();
        }
    }
    // A virtual table that had been created after all would leave entries in sqlite_master.
    EXPECT_EQ(rows("SELECT count(*) AS n FROM sqlite_master")[0]["n"], 0);
    EXPECT_EQ(rows("SELECT 1 AS one"), Json::parse(R"([{"one":1}])"));
}

TEST_F(SqlCore, KeepsTheSchemaTextOutOfReachAndDistrusted) {
    exec("CREATE TABLE t (x)");
    (void)db->execute("PRAGMA writable_schema = ON", Json::array());
    auto edit = db->execute("UPDATE sqlite_master SET sql = 'CREATE TABLE t (x, y)' WHERE name = 't'", Json::array());
    EXPECT_FALSE(edit.ok()) << "the schema text was edited";
    EXPECT_EQ(rows("PRAGMA trusted_schema"), Json::parse(R"([{"trusted_schema":0}])"));
    EXPECT_EQ(rows("SELECT sql FROM sqlite_master")[0]["sql"], "CREATE TABLE t (x)");
}

TEST_F(SqlCore, RepeatedQueriesSeeFreshValuesAndSchema) {
    exec("CREATE TABLE t (a INTEGER)");
    exec("INSERT INTO t VALUES (1), (2), (3)");
    // The same query text runs three times with a different value. The table holds 1, 2 and 3, so
    // the number of rows equals the limit; a value left from the run before would give the wrong
    // count, such as 3 instead of 2 in the last round.
    for (int limit : {1, 3, 2}) EXPECT_EQ(rows("SELECT a FROM t WHERE a <= ?", {limit}).size(), size_t(limit));
    EXPECT_EQ(rows("SELECT * FROM t")[0], Json::parse(R"({"a":1})"));
    // A statement used before must not keep the old table alive or its old shape.
    exec("DROP TABLE t");
    exec("CREATE TABLE t (b TEXT, c INTEGER)");
    exec("INSERT INTO t VALUES ('x', 9)");
    // The same text as before the table was dropped. It must now give the new columns b and c, so
    // a statement kept from the first run cannot be reused with its old column list.
    EXPECT_EQ(rows("SELECT * FROM t")[0], Json::parse(R"({"b":"x","c":9})"));
    // A failed run leaves the statement usable.
    exec("CREATE UNIQUE INDEX t_b ON t (b)");
    // 'x' is in the table already, so the unique index stops this insert. The next one uses the
    // same text with new values and must not inherit the error or the old values.
    EXPECT_FALSE(db->execute("INSERT INTO t VALUES (?, ?)", {"x", 1}).ok());
    EXPECT_EQ(exec("INSERT INTO t VALUES (?, ?)", {"y", 2})["rowsAffected"], 1);
}

TEST_F(SqlCore, WaitsForAnotherWriterInsteadOfFailingAtOnce) {
    exec("CREATE TABLE t (x)");
    auto other = open_db(dir.path() / "core.db");
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write. The insert on the other connection is therefore sure to meet the lock.
    ASSERT_TRUE(other->execute("BEGIN IMMEDIATE", Json::array()).ok());
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)other->execute("COMMIT", Json::array());
    });
    auto r = db->execute("INSERT INTO t VALUES (1)", Json::array());
    // Joined before the result is checked: the thread uses `other` by reference, and a std::thread
    // destroyed while still joinable ends the program.
    release.join();
    EXPECT_TRUE(r.ok()) << r.error();
}

TEST_F(SqlCore, BindsTheWidestPriceBatchInOneStatement) {
    // The service price table: 28 columns, written 100 rows per statement.
    std::string cols;
    // Builds "c0 INTEGER, c1 INTEGER, c2 REAL, ..." up to c27; the first two columns form the
    // primary key.
    for (int c = 0; c < 28; ++c) cols += (c ? ", c" : "c") + std::to_string(c) + (c < 2 ? " INTEGER" : " REAL");
    exec("CREATE TABLE uex_price (" + cols + ", PRIMARY KEY (c0, c1))");
    std::string sql = "INSERT INTO uex_price VALUES ";
    Json values = Json::array();
    for (int r = 0; r < 100; ++r) {
        sql += r ? ", (" : "(";
        for (int c = 0; c < 28; ++c) {
            sql += c ? ", ?" : "?";
            // The key is (r, 7), so r alone keeps the 100 rows apart. The other columns hold r *
            // 0.5 + c; in row 3, for example, c27 is 28.5.
            values.push_back(c == 0 ? Json(r) : c == 1 ? Json(7) : Json(r * 0.5 + c));
        }
        sql += ")";
    }
    ASSERT_EQ(values.size(), 2800u);
    EXPECT_EQ(exec(sql, values)["rowsAffected"], 100);
    // The sum of r * 0.5 + 27 over r = 0 to 99 is 2700 + 0.5 * 4950 = 5175. Halves are exact in a
    // double, so plain equality works.
    EXPECT_EQ(rows("SELECT sum(c27) AS s FROM uex_price")[0]["s"], 100 * 27 + 0.5 * 4950);
}

TEST(SqlPath, AcceptsOnlyPlainFileNames) {
    const std::filesystem::path cfg = "/cfg/com.holvane.app";
    EXPECT_EQ(host::sql_database_path(cfg, "sqlite:holvane.db").value(), cfg / "holvane.db");
    EXPECT_EQ(host::sql_database_path(cfg, "sqlite:x").value(), cfg / "x");
    // The prefix is matched with its case, and two dots are refused even in the middle of a name,
    // as in db..bak.
    const char* refused[] = {
        "holvane.db",
        "sqlite:",
        "sqlite:/etc/passwd",
        "sqlite:../holvane.db",
        "sqlite:..",
        "sqlite:a/b.db",
        "sqlite:a\\b.db",
        "sqlite:.",
        "sqlite:db..bak",
        "SQLITE:holvane.db",
        "postgres:holvane",
        "",
        // The folder of the copies, and SQLite's companion files of a database.
        "sqlite:backups",
        "sqlite:holvane.db-wal",
        "sqlite:holvane.db-shm",
        "sqlite:holvane.db-journal",
        "sqlite:x-journal",
    };
    for (const char* db : refused) {
        auto r = host::sql_database_path(cfg, db);
        EXPECT_FALSE(r.ok()) << db;
        if (!r.ok()) {
            EXPECT_NE(r.error().find(db), std::string::npos) << "names the database: " << r.error();
        }
    }
    // Near misses that must pass: the reserved names count only as the whole file name or as its
    // ending, so backups.db, wal and my-journal.db are ordinary databases.
    for (const char* db : {"sqlite:backups.db", "sqlite:wal", "sqlite:my-journal.db"})
        EXPECT_TRUE(host::sql_database_path(cfg, db).ok()) << db;

    // A huge name is quoted only in part.
    for (const std::string& db : {"sqlite:/" + std::string(16 << 20, 'a'), "mysql:" + std::string(1 << 20, 'b'),
                                  "sqlite:" + std::string(1 << 20, 'c') + "-wal"}) {
        auto r = host::sql_database_path(cfg, db);
        ASSERT_FALSE(r.ok());
        // The names run up to 16 MiB, yet the message stays below 400 bytes and still begins the
        // quote with the first 100 characters, enough to recognise the name.
        EXPECT_LT(r.error().size(), 400u);
        EXPECT_NE(r.error().find(db.substr(0, 100)), std::string::npos) << r.error().substr(0, 100);
    }
}

// The plugin's commands as the page calls them.
class SqlCommands : public ::testing::Test {
protected:
    data_test::TempDir dir;
    // The fixture does not create this folder or its parent, so a successful load shows that both
    // are made on demand.
    std::filesystem::path cfg = dir.path() / "config" / "com.holvane.app";
    SqlDatabases dbs{cfg};

    // Runs one command and waits for its answer, which turns a call answered through a Reply into
    // an ordinary return value. The commands share one signature, so any of them can be passed as
    // a member pointer.
    base::Result<Json> call(void (SqlDatabases::*cmd)(Json, const host::Reply&) const, const Json& args) {
        data_test::Pending p;
        (dbs.*cmd)(args, p.reply());
        return p.wait();
    }
    Json ok(void (SqlDatabases::*cmd)(Json, const host::Reply&) const, const Json& args) {
        auto r = call(cmd, args);
        EXPECT_TRUE(r.ok()) << args << ": " << r.error();
        return r ? r.value() : Json();
    }
};

TEST_F(SqlCommands, LoadCreatesTheFileAndAnswersTheName) {
    EXPECT_EQ(ok(&SqlDatabases::load, {{"db", "sqlite:holvane.db"}}), "sqlite:holvane.db");
    EXPECT_TRUE(std::filesystem::is_regular_file(cfg / "holvane.db"));
    EXPECT_EQ(ok(&SqlDatabases::load, {{"db", "sqlite:holvane.db"}}), "sqlite:holvane.db") << "a second load reuses it";

    auto bad = call(&SqlDatabases::load, {{"db", "sqlite:../escape.db"}});
    EXPECT_FALSE(bad.ok());
    // The place "../escape.db" would point to, one level above the configuration folder.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config" / "escape.db"));
    EXPECT_FALSE(call(&SqlDatabases::load, Json::object()).ok());
}

// A link planted in the database's place is not followed, dangling or not: the
// page's writes must not land in a file of the link's choosing.
TEST_F(SqlCommands, LoadRefusesASymbolicLinkInTheDatabasesPlace) {
    std::filesystem::create_directories(cfg);
    const auto target = dir.path() / "elsewhere.db";
    // The target does not exist yet, so the link dangles in the first round; the second round
    // creates the target and tries again. The order in the loop matters, because the file stays
    // once it is made.
    std::filesystem::create_symlink(target, cfg / "holvane.db");
    for (bool target_exists : {false, true}) {
        if (target_exists) {
            auto other = open_db(target);
            ASSERT_TRUE(other->execute("CREATE TABLE precious (x)", Json::array()).ok());
        }
        auto r = call(&SqlDatabases::load, {{"db", "sqlite:holvane.db"}});
        ASSERT_FALSE(r.ok()) << "target exists: " << target_exists;
        EXPECT_EQ(r.error(), "cannot open database " + (cfg / "holvane.db").string() + ": it is a symbolic link");
        // Opening through a dangling link would create the file it points to. In the first round
        // the target must therefore still be missing after the refusal.
        EXPECT_EQ(std::filesystem::exists(target), target_exists);
        EXPECT_TRUE(std::filesystem::is_symlink(cfg / "holvane.db"));
    }
    // A refused load must not leave an entry behind that later statements could use.
    EXPECT_FALSE(call(&SqlDatabases::select, {{"db", "sqlite:holvane.db"}, {"query", "SELECT 1"}}).ok());
}

TEST_F(SqlCommands, StatementsNeedALoadedDatabase) {
    for (auto cmd : {&SqlDatabases::select, &SqlDatabases::execute}) {
        auto r = call(cmd, {{"db", "sqlite:holvane.db"}, {"query", "SELECT 1"}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "database sqlite:holvane.db is not loaded");
    }
    // Closing a named database that is not loaded is an error, unlike a close without a name,
    // which means all of them.
    EXPECT_FALSE(call(&SqlDatabases::close, {{"db", "sqlite:holvane.db"}}).ok());
}

TEST_F(SqlCommands, RunsStatementsInTheOrderSent) {
    ok(&SqlDatabases::load, {{"db", "sqlite:a.db"}});
    ok(&SqlDatabases::load, {{"db", "sqlite:b.db"}});
    for (const char* db : {"sqlite:a.db", "sqlite:b.db"})
        ok(&SqlDatabases::execute, {{"db", db}, {"query", "CREATE TABLE t (seq INTEGER)"}});

    // Sent without waiting, interleaved over two databases; every select must see
    // exactly the inserts sent before it on its own database.
    constexpr int kCount = 300;
    // One slot for each statement sent, at 2 * i + d: round 3 on the second database is slot 7.
    // The vectors get their full size first, so they do not grow while answers are still
    // outstanding.
    std::vector<data_test::Pending> inserts(std::size_t{2} * kCount), counts(std::size_t{2} * kCount);
    for (int i = 0; i < kCount; ++i) {
        for (int d = 0; d < 2; ++d) {
            const char* db = d ? "sqlite:b.db" : "sqlite:a.db";
            dbs.execute({{"db", db}, {"query", "INSERT INTO t (seq) VALUES (?)"}, {"values", {i}}},
                        inserts[2 * i + d].reply());
            dbs.select({{"db", db}, {"query", "SELECT count(*) AS n, max(seq) AS m FROM t"}},
                       counts[2 * i + d].reply());
        }
    }
    for (int i = 0; i < kCount; ++i) {
        for (int d = 0; d < 2; ++d) {
            auto ins = inserts[2 * i + d].wait();
            ASSERT_TRUE(ins.ok()) << ins.error();
            EXPECT_EQ(ins.value()["lastInsertId"], i + 1);
            auto c = counts[2 * i + d].wait();
            ASSERT_TRUE(c.ok()) << c.error();
            const Json rows = host::rows_as_objects(c.value());
            // The select of round i must see the rows 0 to i: a count of i + 1 and a maximum of i.
            // A select that overtook its insert would see fewer rows, one overtaken by a later
            // insert more.
            EXPECT_EQ(rows[0]["n"], i + 1);
            EXPECT_EQ(rows[0]["m"], i);
        }
    }
}

// Fifty million rows asked for at once are refused, not built in memory and
// not handed to the main loop.
// A call as the bridge reads it: the widest price statement's values kept by the
// reader go to the statement's worker and are bound there.
TEST_F(SqlCommands, BindsTheValuesTheCallReaderKept) {
    ok(&SqlDatabases::load, {{"db", "sqlite:holvane.db"}});
    std::string cols, group;
    for (int c = 0; c < 28; ++c) {
        cols += (c ? ", c" : "c") + std::to_string(c);
        group += c ? ", ?" : "(?";
    }
    group += ")";
    ok(&SqlDatabases::execute,
       {{"db", "sqlite:holvane.db"}, {"query", "CREATE TABLE p (" + cols + ", PRIMARY KEY (c0, c1))"}});
    auto statement = [&](int rows, const std::string& last) {
        Json values = Json::array();
        std::string sql = "INSERT INTO p VALUES ";
        for (int r = 0; r < rows; ++r) {
            sql += (r ? ", " : "") + group;
            for (int c = 0; c < 28; ++c) values.push_back(c == 0 ? Json(r) : c == 1 ? Json(7) : Json(r * 0.5 + c));
        }
        std::string list = values.dump();
        // Puts the extra text just before the closing bracket, so ",1" turns [1,2] into [1,2,1].
        list.insert(list.size() - 1, last);
        // The SQL goes into the JSON text without escaping. That works because it is built only
        // from names, digits, question marks and punctuation; a quote or backslash in it would
        // break the call.
        const std::string text = R"({"cmd":"plugin:sql|execute","args":{"db":"sqlite:holvane.db","query":")" + sql +
                                 R"(","values":)" + list + "}}";
        return host::parse_call(text);
    };
    auto run = [&](host::ParsedCall call) {
        // Checked before the move below, after which call.values is no longer meant to be read.
        EXPECT_TRUE(call.values.held());
        data_test::Pending p;
        dbs.execute_kept(std::move(call.msg["args"]), std::move(call.values), p.reply());
        return p.wait();
    };
    // 1170 rows of 28 columns are 32760 values, just below 32766, SQLite's default limit for
    // parameters in one statement. One more row would pass it.
    auto wide = statement(1170, "");
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(wide.value().values.size(), 1170u * 28);
    auto r = run(std::move(wide).value());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()["rowsAffected"], 1170);

    // One value too many, or a nested array in its place, and nothing is written.
    for (const char* last : {",1", ""}) {
        // Two rows have 56 parameters, so the list with ",1" added has 57 values and fails on the
        // count.
        auto bad = statement(2, last);
        ASSERT_TRUE(bad.ok());
        // This round uses a different call: its count is right and 5000 could be bound, but the
        // second value is an array. One good value must not be enough for a row to be written.
        if (*last == '\0')
            bad = host::parse_call(R"x({"cmd":"plugin:sql|execute","args":{"db":"sqlite:holvane.db",)x"
                                   R"x("query":"INSERT INTO p (c0, c1) VALUES (?, ?)","values":[5000,[1]]}})x");
        auto refused = run(std::move(bad).value());
        EXPECT_FALSE(refused.ok());
    }
    auto count = call(&SqlDatabases::select, {{"db", "sqlite:holvane.db"}, {"query", "SELECT count(*) AS n FROM p"}});
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(host::rows_as_objects(count.value()).at(0)["n"], 1170);
}

TEST_F(SqlCommands, RefusesASelectPastTheReplyLimit) {
    ok(&SqlDatabases::load, {{"db", "sqlite:holvane.db"}});
    auto r = call(&SqlDatabases::select, {{"db", "sqlite:holvane.db"},
                                          {"query",
                                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                           "SELECT i, 'some text of a row' AS t FROM n LIMIT 50000000"}});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("the most one answer may carry"), std::string::npos) << r.error();
    // A statement sent after the refused one still runs on the same database. The command answers
    // in the compact form, column names once and rows as arrays.
    EXPECT_EQ(ok(&SqlDatabases::select, {{"db", "sqlite:holvane.db"}, {"query", "SELECT 7 AS n"}}),
              Json::parse(R"({"columns":["n"],"rows":[[7]]})"));
}

TEST_F(SqlCommands, CloseWaitsForQueuedStatementsThenForgetsTheDatabase) {
    ok(&SqlDatabases::load, {{"db", "sqlite:holvane.db"}});
    ok(&SqlDatabases::execute, {{"db", "sqlite:holvane.db"}, {"query", "CREATE TABLE t (x)"}});
    data_test::Pending insert, closed;
    dbs.execute({{"db", "sqlite:holvane.db"}, {"query", "INSERT INTO t VALUES (1)"}}, insert.reply());
    // Sent without waiting for the insert, so the insert may still be queued when the close
    // arrives.
    dbs.close({{"db", "sqlite:holvane.db"}}, closed.reply());
    EXPECT_TRUE(insert.wait().ok());
    EXPECT_TRUE(closed.wait().ok());
    EXPECT_FALSE(call(&SqlDatabases::select, {{"db", "sqlite:holvane.db"}, {"query", "SELECT 1"}}).ok());

    ok(&SqlDatabases::load, {{"db", "sqlite:holvane.db"}});
    // Read after a fresh load, so the row comes from the file: the queued insert was written
    // before the database was closed.
    EXPECT_EQ(ok(&SqlDatabases::select, {{"db", "sqlite:holvane.db"}, {"query", "SELECT count(*) AS n FROM t"}}),
              Json::parse(R"({"columns":["n"],"rows":[[1]]})"));
    ok(&SqlDatabases::load, {{"db", "sqlite:other.db"}});
    // Without a "db" argument, close applies to every loaded database and answers true.
    EXPECT_EQ(ok(&SqlDatabases::close, Json::object()), true);
    EXPECT_FALSE(call(&SqlDatabases::select, {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}}).ok());
}

}  // namespace

namespace {

// Counts this process's open descriptors through /proc, so it works on Linux only. The iterator's
// own descriptor is counted too, but equally in each call, so two counts can be compared while a
// single one is too high.
std::size_t open_fds() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

}  // namespace

// A page can hold only so many databases; past the bound a load is refused
// with a text that says why, and a close gives back the files it held.
TEST_F(SqlCommands, HoldsABoundedNumberOfDatabasesAndGivesBackWhatIsClosed) {
    auto name = [](std::size_t i) { return "sqlite:d" + std::to_string(i) + ".db"; };
    // What the first use keeps for good (the workers' and SQLite's own) is made first.
    ok(&SqlDatabases::load, {{"db", name(0)}});
    ok(&SqlDatabases::close, Json::object());
    const std::size_t before = open_fds();
    for (std::size_t i = 0; i < host::kMaxOpenDatabases; ++i) {
        ok(&SqlDatabases::load, {{"db", name(i)}});
        // A write makes SQLite really work with the database's files, so the count at the end
        // covers more than connections that were opened and left idle.
        ok(&SqlDatabases::execute, {{"db", name(i)}, {"query", "CREATE TABLE t (x)"}});
    }
    const std::string past = name(host::kMaxOpenDatabases);
    auto refused = call(&SqlDatabases::load, {{"db", past}});
    ASSERT_FALSE(refused.ok());
    // The 16 is written out here while the loop follows kMaxOpenDatabases; whoever changes that
    // constant has to change this text too.
    EXPECT_EQ(refused.error(), "cannot open database " + past +
                                   ": 16 databases are open already, the most a page may hold; close one first");
    // substr(7) cuts off "sqlite:", so sqlite:d16.db becomes d16.db.
    EXPECT_FALSE(std::filesystem::exists(cfg / past.substr(7))) << "nothing was made for it";
    // The bound applies to new databases only; loading one that is open takes no further place,
    // even when all are taken.
    EXPECT_EQ(ok(&SqlDatabases::load, {{"db", name(3)}}), name(3)) << "one already open is still handed out";

    ok(&SqlDatabases::close, {{"db", name(0)}});
    EXPECT_EQ(ok(&SqlDatabases::load, {{"db", past}}), past) << "a close makes room";
    ok(&SqlDatabases::close, Json::object());
    EXPECT_EQ(open_fds(), before) << "every file of a closed database is closed";
}

// Files an earlier version left readable by others are made the player's own
// when the database is loaded.
TEST_F(SqlCommands, LoadMakesAnOpenFolderAndDatabaseFilesPrivate) {
    auto mode = [](const std::filesystem::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        // The mask drops the file type and keeps the permission bits, so a regular file with
        // 0100600 compares as 0600. lstat reports on the path itself and would not follow a link.
        return st.st_mode & 07777;
    };
    std::filesystem::create_directories(cfg);
    {
        // The inner block closes this connection before the modes are set, so the load below opens
        // the file afresh.
        auto made = open_db(cfg / "holvane.db");
        ASSERT_TRUE(made->execute("CREATE TABLE t (x)", Json::array()).ok());
    }
    // Set explicitly, so the starting point is the same whatever umask the test runs under.
    std::filesystem::permissions(cfg, std::filesystem::perms(0755));
    std::filesystem::permissions(cfg / "holvane.db", std::filesystem::perms(0644));
    ok(&SqlDatabases::load, {{"db", "sqlite:holvane.db"}});
    // The modes are read only after this write, so they must still be private once the database
    // has been used.
    ok(&SqlDatabases::execute, {{"db", "sqlite:holvane.db"}, {"query", "INSERT INTO t VALUES (1)"}});
    EXPECT_EQ(mode(cfg), 0700u);
    EXPECT_EQ(mode(cfg / "holvane.db"), 0600u);
}
