// The call reader must read every text as nlohmann's own reader does: the same
// value, the same kinds of numbers, the same refusals.
#include <gtest/gtest.h>

#include <string>

#include "host/json_parse.h"

namespace {

using host::Json;

// Each text goes through both readers, and nlohmann's answer is the expected value, so no results
// are written out by hand.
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
        const Json ours = host::parse_call_json(text);
        const Json theirs = Json::parse(text);
        EXPECT_EQ(ours, theirs) << text;
        // Equality alone is too weak: nlohmann compares numbers by value, so 3 equals 3.0 and -0.0
        // equals 0.0. The dumped text tells them apart.
        EXPECT_EQ(ours.dump(), theirs.dump()) << text;
    }
}

TEST(ParseCallJson, KeepsTheKindOfEveryNumber) {
    const Json v = host::parse_call_json("[1, -1, 18446744073709551615, 1.5]");
    EXPECT_TRUE(v[0].is_number_integer());
    EXPECT_TRUE(v[1].is_number_integer());
    // 18446744073709551615 is 2^64 - 1, which fits only an unsigned 64-bit number.
    // is_number_integer is true for signed and unsigned alike, so it would not show the
    // difference.
    EXPECT_TRUE(v[2].is_number_unsigned());
    EXPECT_TRUE(v[3].is_number_float());
}

TEST(ParseCallJson, ANumberBeyond64BitsReadsAsNlohmannReadsIt) {
    const std::string text = "[123456789012345678901234567890]";
    EXPECT_EQ(host::parse_call_json(text), Json::parse(text));
}

TEST(ParseCallJson, RefusesWhatIsNotJson) {
    // The last text is a quoted byte 0xFF, which is not valid UTF-8.
    for (const char* text : {"", "not json", "{", "[1,]", "{\"a\":}", "[1] 2", "\"\xff\""}) {
        EXPECT_TRUE(host::parse_call_json(text).is_discarded()) << text;
        // The false switches exceptions off, so nlohmann also reports a refusal as a discarded
        // value.
        EXPECT_TRUE(Json::parse(text, nullptr, false).is_discarded()) << text;
    }
}

TEST(ParseCallJson, ReadsAWideBatchOfValues) {
    Json values = Json::array();
    // Every 28th value is an integer, 1170 in all. The others end in .25, which binary floating
    // point holds exactly.
    for (int i = 0; i < 32760; ++i) values.push_back(i % 28 == 0 ? Json(i) : Json(1000.25 + i));
    const Json call = {{"cmd", "plugin:sql|execute"}, {"args", {{"values", values}}}};
    EXPECT_EQ(host::parse_call_json(call.dump()), call);
}

}  // namespace
