// The call reader must read every text as nlohmann's own reader does: the same
// value, the same kinds of numbers, the same refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/json_parse.h"

namespace {

using host::Json;

// The value of a text that must be read; a refusal fails the test.
Json read(const std::string& text) {
    auto r = host::parse_call_json(text);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : Json();
}

std::string nested(int levels, const std::string& inside = "0") {
    return std::string(levels, '[') + inside + std::string(levels, ']');
}

TEST(ParseCallJson, ReadsAsNlohmannDoes) {
    const std::string texts[] = {
        R"({"cmd":"plugin:sql|execute","args":{"db":"sqlite:holvane.db","query":"INSERT ...","values":[1,-2,0.25,1e300,-0.0,null,true,false,"x"]}})",
        R"([9223372036854775807,-9223372036854775808,18446744073709551615,1766300000,3.0])",
        R"({"a":1,"a":2,"b":{"c":[[],{}]}})",
        R"("Ж\u00e9\ud83d\ude00\n\"\\")",
        R"({"s":"\u0000 inside"})",
        R"(  12.5e-3  )",
        "[]",
        "null",
    };
    for (const auto& text : texts) {
        const Json ours = read(text);
        const Json theirs = Json::parse(text);
        EXPECT_EQ(ours, theirs) << text;
        EXPECT_EQ(ours.dump(), theirs.dump()) << text;
    }
}

TEST(ParseCallJson, KeepsTheKindOfEveryNumber) {
    const Json v = read("[1, -1, 18446744073709551615, 1.5]");
    EXPECT_TRUE(v[0].is_number_integer());
    EXPECT_TRUE(v[1].is_number_integer());
    EXPECT_TRUE(v[2].is_number_unsigned());
    EXPECT_TRUE(v[3].is_number_float());
}

TEST(ParseCallJson, ANumberBeyond64BitsReadsAsNlohmannReadsIt) {
    const std::string text = "[123456789012345678901234567890]";
    EXPECT_EQ(read(text), Json::parse(text));
}

TEST(ParseCallJson, RefusesWhatIsNotJson) {
    for (const char* text : {"", "not json", "{", "[1,]", "{\"a\":}", "[1] 2", "\"\\ud83d\" x"}) {
        EXPECT_TRUE(read(text).is_discarded()) << text;
        EXPECT_TRUE(Json::parse(text, nullptr, false).is_discarded()) << text;
    }
}

TEST(ParseCallJson, ReadsAWideBatchOfValues) {
    Json values = Json::array();
    for (int i = 0; i < 32760; ++i) values.push_back(i % 28 == 0 ? Json(i) : Json(1000.25 + i));
    const Json call = {{"cmd", "plugin:sql|execute"}, {"args", {{"values", values}}}};
    EXPECT_EQ(read(call.dump()), call);
}

// Past the depth limit a call is refused before any value is built, on the
// fast road and on the slow one (a number beyond 64 bits, a broken surrogate,
// bytes that are not UTF-8, no JSON at all); a text at the limit is read.
TEST(ParseCallJson, RefusesACallNestedPastTheLimitWhateverElseItHolds) {
    const int limit = host::kMaxCallDepth;
    const std::string big = "123456789012345678901234567890";
    struct Case {
        std::string text;
        bool refused;
    } cases[] = {
        {nested(limit), false},
        {nested(limit, big), false},
        {nested(limit + 1), true},
        {nested(limit + 1, big), true},
        {nested(limit + 1, "\"\\ud83d\""), true},
        {nested(limit + 1, "\"\xff\""), true},
        {nested(60000), true},
        {std::string(60000, '['), true},
        {"{\"cmd\":\"place_window\",\"args\":{\"x\":" + nested(60000) + "}}", true},
        {"{\"a\":" + std::string(limit, '{') + std::string(limit, '}') + "}", true},
        // Brackets inside a text are no nesting.
        {"[\"" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\"]", false},
    };
    for (const auto& c : cases) {
        auto r = host::parse_call_json(c.text);
        EXPECT_EQ(!r.ok(), c.refused) << c.text.substr(0, 80);
        if (!r.ok()) {
            EXPECT_EQ(r.error(), "a call may nest arrays and objects at most 64 levels deep");
        }
    }
}

// An unpaired surrogate reads as U+FFFD, as a browser decodes text; a pair
// and an escaped backslash before a "u" stay what they are.
TEST(ParseCallJson, ReadsAnUnpairedSurrogateAsTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {R"(["\ud83d"])", fffd},
        {R"(["\ude80 tail"])", fffd + " tail"},
        {R"(["a\ud83d\ud83d\ude80"])", "a" + fffd + "\xF0\x9F\x9A\x80"},
        {R"(["\ud83d\u0041"])", fffd + "A"},
        {R"(["\\ud83d"])", "\\ud83d"},
        // The engine's lenient UTF-8 for an unpaired half, and bytes that are no UTF-8.
        {"[\"\xED\xA0\xBD!\"]", fffd + "!"},
        {"[\"\xff\"]", fffd},
    };
    for (const auto& [text, want] : cases) {
        const Json v = read(text);
        ASSERT_TRUE(v.is_array()) << text;
        EXPECT_EQ(v[0], want) << text;
    }
    // With a number only the slow reader takes, too.
    const Json mixed = read(R"({"n":123456789012345678901234567890,"s":"\udbff"})");
    EXPECT_EQ(mixed["s"], fffd);
}

// The bridge's reading: an array under args' "values" (a statement's
// parameters) stays in the reader's document; the rest, and those values once
// asked for, read as nlohmann reads the text, a repeated key keeping its last
// value whichever side holds it.
TEST(ParseCall, KeepsAStatementsValuesOutOfTheTree) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        bool kept;
    } cases[] = {
        {R"({"cmd":"plugin:sql|execute","args":{"db":"sqlite:a.db","query":"SELECT ?","values":[1,-2,0.25,2.0,null,true,"x\"y",[3],{}]}})",
         true},
        {R"({"cmd":"c","args":{"values":[1],"values":[2,3]}})", true},
        {R"({"cmd":"c","args":{"values":[1],"values":5}})", false},
        {R"({"cmd":"c","args":{"values":5,"values":[1]}})", true},
        {R"({"cmd":"c","args":{"values":[1]},"args":{"db":"x"}})", false},
        {R"({"cmd":"c","args":{"values":[1]},"args":7})", false},
        {R"({"cmd":"c","args":{"db":"x"},"args":{"values":[]}})", true},
        {R"({"cmd":"c","args":{"values":{"a":1}}})", false},
        {R"({"cmd":"c","values":[1]})", false},
        {R"({"cmd":"c","args":{"nested":{"values":[1]}}})", false},
        {R"([{"args":{"values":[1]}}])", false},
        // What only the slow reader reads stays whole in the tree.
        {R"({"cmd":"c","args":{"values":[123456789012345678901234567890]}})", false},
    };
    for (const auto& c : cases) {
        auto r = host::parse_call(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(r.value().values.held(), c.kept) << c.text;
        Json whole = r.value().msg;
        if (c.kept) {
            EXPECT_FALSE(whole["args"].contains("values")) << c.text;
            whole["args"]["values"] = r.value().values.to_json();
            EXPECT_EQ(r.value().values.size(), whole["args"]["values"].size()) << c.text;
        }
        const Json theirs = Json::parse(c.text);
        EXPECT_EQ(whole, theirs) << c.text;
        EXPECT_EQ(whole.dump(), theirs.dump()) << c.text;
    }

    // A text the reader repairs first keeps its values too, repaired.
    auto repaired = host::parse_call(R"({"cmd":"c","args":{"values":["\ud83d",1]}})");
    ASSERT_TRUE(repaired.ok());
    EXPECT_TRUE(repaired.value().values.held());
    EXPECT_EQ(repaired.value().values.to_json(), Json::array({fffd, 1}));
}

// The kept values outlive the reading (they go to a worker thread with the statement).
TEST(ParseCall, KeptValuesOutliveTheReading) {
    host::CallValues held;
    {
        auto r = host::parse_call(R"({"cmd":"c","args":{"values":["a long enough text to be on the heap",7]}})");
        ASSERT_TRUE(r.ok());
        held = r.value().values;
    }
    EXPECT_EQ(held.to_json(), Json::parse(R"(["a long enough text to be on the heap",7])"));
    std::vector<host::CallValue::Kind> kinds;
    auto walked = held.for_each([&](const host::CallValue& v) {
        kinds.push_back(v.kind);
        return base::success();
    });
    EXPECT_TRUE(walked.ok());
    EXPECT_EQ(kinds, (std::vector{host::CallValue::Kind::Text, host::CallValue::Kind::Integer}));
}

}  // namespace
