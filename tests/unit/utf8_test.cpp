// Repairing text before it becomes JSON: whatever the bytes, the JSON writer
// must accept the result, and valid text must pass unchanged.
#include <gtest/gtest.h>

#include "host/json.h"
#include "host/utf8.h"

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, ReplacesEachBadSequenceOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"Привет, SCU ✓ 𝄞", "Привет, SCU ✓ 𝄞"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"a\xff"
         "b",
         "a" + R + "b"},
        {"\x80", R},
        {"\xC0\xAF", R + R},                  // overlong '/'
        {"\xE0\x80\xAF", R + R + R},          // overlong, three bytes
        {"\xED\xA0\x80", R + R + R},          // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xE2\x82", R},                      // cut short at the end
        {"\xE2\x82x", R + "x"},               // cut short in the middle
        {"\xF0\x9F\x98", R},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [in, out] : cases) {
        const std::string got = host::to_valid_utf8(in);
        EXPECT_EQ(got, out) << testing::PrintToString(in);
        EXPECT_NO_THROW((void)host::Json(got).dump()) << testing::PrintToString(in);
    }
}

TEST(Utf8, EchoedValuesAreCutAtACharacterBoundary) {
    const std::string ellipsis = "\xE2\x80\xA6";
    EXPECT_EQ(host::echoed("short"), "short");
    EXPECT_EQ(host::echoed(std::string(200, 'a')), std::string(200, 'a'));
    EXPECT_EQ(host::echoed(std::string(16 << 20, 'a')), std::string(200, 'a') + ellipsis + " (16777216 bytes)");
    // Two-byte letters: the 200th byte is the first half of one, which is dropped whole.
    std::string cyrillic;
    for (int i = 0; i < 150; ++i) cyrillic += "\xD0\xB6";
    EXPECT_EQ(host::echoed(cyrillic, 201), cyrillic.substr(0, 200) + ellipsis + " (300 bytes)");
    EXPECT_EQ(host::echoed(cyrillic, 200), cyrillic.substr(0, 200) + ellipsis + " (300 bytes)");
    EXPECT_EQ(host::echoed("abc", 0), ellipsis + " (3 bytes)");
}

}  // namespace
