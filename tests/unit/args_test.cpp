// Commands and plugins take their arguments by name through one reader; the
// first missing or invalid one rejects the call with a text naming it and the
// command.
#include <gtest/gtest.h>

#include "host/args.h"

using host::Args;
using host::Json;

namespace {

// Feeds JSON texts through the argument reader and checks both the values and the error texts.
// call() parses a text into an Invocation, Args wraps that or a command name with a Json value,
// and each typed getter returns a result holding either the value or a message. The last test
// builds its values in memory, as they are too large or too deep to write as literals.
host::Invocation call(const char* cmd, const char* args_json) {
    host::Invocation inv;
    inv.cmd = cmd;
    inv.args = Json::parse(args_json);
    return inv;
}

// `value` is compared only when `ok` is true; refused cases carry 0 as a filler.
struct IntCase {
    const char* args;
    bool ok;
    int value;
};

// The accepted range ends exactly at -2147483648 and 2147483647, and one step beyond either is
// refused, not wrapped. 5.0 is refused although it is whole, because JSON parsing keeps it as a
// floating-point number. An argument value that is an array has no keys, so `x` counts as missing
// there.
TEST(Args, Int32IsAWhole32BitNumberOnly) {
    const IntCase cases[] = {
        {R"({"x": 0})", true, 0},
        {R"({"x": -1920})", true, -1920},
        {R"({"x": 2147483647})", true, 2147483647},
        {R"({"x": -2147483648})", true, -2147483648},
        {R"({"x": 2147483648})", false, 0},
        {R"({"x": 3000000000})", false, 0},
        {R"({"x": -2147483649})", false, 0},
        {R"({"x": 10.5})", false, 0},
        {R"({"x": 5.0})", false, 0},
        {R"({"x": "5"})", false, 0},
        {R"({"x": true})", false, 0},
        {R"({"x": null})", false, 0},
        {R"({})", false, 0},
        {R"([1])", false, 0},
    };
    for (const auto& c : cases) {
        auto inv = call("place_window", c.args);
        auto r = Args(inv).int32("x");
        EXPECT_EQ(r.ok(), c.ok) << c.args;
        if (r.ok()) {
            EXPECT_EQ(r.value(), c.value) << c.args;
        } else {
            // The backticks matter: a bare x could match some other word of the message.
            EXPECT_NE(r.error().find("`x`"), std::string::npos) << r.error();
            EXPECT_NE(r.error().find("place_window"), std::string::npos) << r.error();
        }
    }
}

TEST(Args, MissingAndWrongTypeAreToldApartInOneWordingForCommandsAndPlugins) {
    auto missing = Args(call("place_window", R"({"y": 1})")).int32("x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "invalid args `x` for command `place_window`: command place_window missing required key x");
    auto wrong = Args(call("place_window", R"({"x": 10.5})")).int32("x");
    ASSERT_FALSE(wrong.ok());
    // The refusal quotes the offending value, so a log line alone shows what the page sent.
    EXPECT_NE(wrong.error().find("10.5"), std::string::npos) << wrong.error();

    // A plugin reads its arguments with the same reader and the same texts.
    const Json sql = Json::parse(R"({"query": "SELECT 1"})");
    auto db = Args("plugin:sql|select", sql).text("db");
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.error(),
              "invalid args `db` for command `plugin:sql|select`: command plugin:sql|select missing required key db");
    auto query = Args("plugin:sql|select", Json::parse(R"({"query": 5})")).text("query");
    EXPECT_EQ(query.error(),
              "invalid args `query` for command `plugin:sql|select`: invalid type: expected a string, got 5");
}

// An empty text is a value like any other and is not treated as missing.
TEST(Args, TextsAndOptionalFlags) {
    EXPECT_EQ(Args(call("set_trigger_keys", R"({"depart": ""})")).text("depart").value(), "");
    EXPECT_FALSE(Args(call("set_trigger_keys", R"({})")).text("depart").ok());
    EXPECT_FALSE(Args(call("set_trigger_keys", R"({"depart": 5})")).text("depart").ok());

    // Optional getters have three outcomes: absent or null gives success with an empty optional,
    // the right type gives the value, and a wrong type is still an error. Hence value() comes
    // first and has_value() after it.
    auto quiet = [](const char* args) { return Args(call("remember_foreground", args)).optional_boolean("quiet"); };
    EXPECT_FALSE(quiet(R"({})").value().has_value());
    EXPECT_FALSE(quiet(R"({"quiet": null})").value().has_value());
    EXPECT_EQ(quiet(R"({"quiet": true})").value(), true);
    EXPECT_FALSE(quiet(R"({"quiet": "yes"})").ok());
    EXPECT_FALSE(quiet(R"({"quiet": 1})").ok());

    auto location = [](const char* args) { return Args(call("plugin:log|log", args)).optional_text("location"); };
    EXPECT_FALSE(location(R"({"location": null})").value().has_value());
    EXPECT_EQ(location(R"({"location": "a.ts:1"})").value(), "a.ts:1");
    EXPECT_FALSE(location(R"({"location": 12})").ok());
}

TEST(Args, IdsNumbersObjectsAndArrays) {
    const Json a = Json::parse(
        R"({"rid": 7, "neg": -1, "big": 18446744073709551615, "x": 1.5, "cfg": {"url": "u"}, "list": [1], "s": "t"})");
    const Args args("plugin:http|fetch_send", a);
    // Ids are unsigned 64-bit, so 18446744073709551615, the largest such number, fits as an id but
    // not as a signed integer below. Negative and fractional numbers are no ids.
    EXPECT_EQ(args.id("rid").value(), 7u);
    EXPECT_EQ(args.id("big").value(), 18446744073709551615u);
    EXPECT_FALSE(args.id("neg").ok());
    EXPECT_FALSE(args.id("x").ok());
    EXPECT_EQ(args.integer("neg").value(), -1);
    EXPECT_FALSE(args.integer("big").ok()) << "beyond 64 signed bits";
    EXPECT_DOUBLE_EQ(args.number("x").value(), 1.5);
    // number() also takes whole numbers and widens them, while int32() above does not take 5.0.
    EXPECT_DOUBLE_EQ(args.number("rid").value(), 7.0);
    EXPECT_FALSE(args.number("s").ok());
    EXPECT_EQ(args.object("cfg").value()["url"], "u");
    EXPECT_FALSE(args.object("list").ok());
    EXPECT_EQ(args.array("list").value().size(), 1u);
    EXPECT_FALSE(args.array("cfg").ok());
    EXPECT_EQ(args.find("nothing"), nullptr);
    EXPECT_EQ(args.find("s")->get<std::string>(), "t");
}

// Only the quoted part of a refused value is ever written out: a wide, a
// long or a deep one (deeper than any call is let in, so that writing it whole
// would exhaust the stack) costs no more than a short one.
TEST(Args, ARefusedValueIsQuotedInPartAndOnlyThatPartIsWritten) {
    // Built in place and never copied: a copy of a deep value recurses too.
    auto args = [](Json v) {
        Json a = Json::object();
        a["query"] = std::move(v);
        return a;
    };
    Json wide = Json::array();
    // Each of these letters takes two bytes in UTF-8, so a cut at a fixed byte count can land
    // inside one.
    for (int i = 0; i < 100000; ++i) wide.push_back("ééééé");
    Json deep = 0;
    // Each turn moves the value so far into a new one-element array, giving 500,000 levels. The
    // outermost array still has a single item, hence "(1 items)" below.
    for (int i = 0; i < 500000; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {  // NOLINT(bugprone-exception-escape): a test table; a throwing copy ends the test
        const char* name;
        Json args;
        std::string tail;
    };
    // The slots are filled by assignment from temporaries, which moves the deep value in and does
    // not copy it.
    Case cases[4];
    cases[0] = {"wide", args(std::move(wide)), ellipsis + " (100000 items)"};
    cases[1] = {"long", args(std::string(16 << 20, 'j')), ellipsis + " (16777216 bytes)"};
    cases[2] = {"deep", args(std::move(deep)), ellipsis + " (1 items)"};
    // This one fits whole, so neither ellipsis nor size follows it.
    cases[3] = {"short", args(Json{{"k", {1, "two", nullptr}}}), R"({"k":[1,"two",null]})"};
    for (const auto& c : cases) {
        auto r = Args("plugin:sql|select", c.args).int32("query");
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_LT(r.error().size(), 400u) << c.name;
        EXPECT_TRUE(r.error().ends_with(c.tail)) << c.name << ": " << r.error();
        // dump() throws on invalid UTF-8, so a character cut in half would end the test here.
        EXPECT_TRUE(Json::parse(Json(r.error()).dump()).is_string()) << c.name << ": the cut keeps whole characters";
    }
}

}  // namespace
