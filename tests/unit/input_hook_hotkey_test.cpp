/*
 * Feeds hotkey texts to parse_hotkey and compares each answer with a table row, then checks
 * trim_white_space on its own. The parser returns a variant, either a Hotkey or a string with the
 * reason for refusal, and a row fixes which of the two must come back. Rows with several mistakes
 * also fix which one is reported: in "ctrl+Ctrl+Foo+X" the repeated modifier stands left of the
 * unknown one, so it wins. Adding a rule to the grammar means adding rows here.
 */
#include "src/input_hook/hotkey.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hol_vane_lib::input_hook {
namespace {

// One row of the table. A row with a key expects success and leaves the reason null; a row without
// one must carry a reason, because the failing branch compares against it. Texts are UTF-8 bytes,
// and some literals are cut in two because a hex escape swallows following hex digits: "\xA0"
// directly before "Ctrl" would take the C as well.
struct Case {
    const char* text;
    std::optional<Hotkey> key;  // expected on success
    const char* reason;         // expected on failure
};

// Builds the expected Hotkey from a Windows virtual-key code and flags in the order Ctrl, Alt,
// Shift. Function keys count up from 0x70 for F1, so F5 is 0x74 and F24 is 0x87; letters and
// digits use their upper-case ASCII code, which is why "Ctrl+f" and "Ctrl+F" expect the same 0x46.
Hotkey hk(std::uint32_t vk, bool ctrl = false, bool alt = false, bool shift = false) {
    return Hotkey{vk, ctrl, alt, shift};
}

// U+00A0 no-break space, U+3000 ideographic space, U+200B zero-width space
// (not white space), U+212A Kelvin sign (must not fold to k).
const Case kCases[] = {
    // modifiers, case and blanks
    {"Ctrl+Alt+F5", hk(0x74, true, true), nullptr},
    {"  ctrl  +  shift  +  f12  ", hk(0x7B, true, false, true), nullptr},
    {"cTrL+a", hk(0x41, true), nullptr},
    {"CONTROL+9", hk(0x39, true), nullptr},
    {"Alt+Shift+z", hk(0x5A, false, true, true), nullptr},
    {"\t\n\v\f\rCtrl+A\xC2\x85", hk(0x41, true), nullptr},
    {"\xC2\xA0"
     "Ctrl\xE3\x80\x80+\xE2\x80\xAF"
     "B\xE2\x80\x8A",
     hk(0x42, true), nullptr},
    {"\xE1\x9A\x80"
     "Alt+\xE2\x80\xA8"
     "0\xE2\x80\xA9\xE2\x81\x9F",
     hk(0x30, false, true), nullptr},
    // named keys need no modifier
    {"Insert", hk(0x2D), nullptr},
    {"PAGEDOWN", hk(0x22), nullptr},
    {"pageup", hk(0x21), nullptr},
    {"Shift+End", hk(0x23, false, false, true), nullptr},
    {"home", hk(0x24), nullptr},
    {"Ctrl+Alt+Shift+Pause", hk(0x13, true, true, true), nullptr},
    {"ScrollLock", hk(0x91), nullptr},
    // function keys
    {"F7", hk(0x76), nullptr},
    {"f1", hk(0x70), nullptr},
    {"F24", hk(0x87), nullptr},
    {"Shift+F10", hk(0x79, false, false, true), nullptr},
    {"F01", std::nullopt, "неизвестная клавиша: F01"},
    {"F0", std::nullopt, "неизвестная клавиша: F0"},
    {"F25", std::nullopt, "неизвестная клавиша: F25"},
    {"F5x", std::nullopt, "неизвестная клавиша: F5x"},
    {"F-5", std::nullopt, "неизвестная клавиша: F-5"},
    {"F 5", std::nullopt, "неизвестная клавиша: F 5"},
    {"F+5", std::nullopt, "неизвестный модификатор: F"},
    // letters and digits only with Ctrl or Alt
    {"A", std::nullopt, "нужен Ctrl или Alt"},
    {"Shift+A", std::nullopt, "нужен Ctrl или Alt"},
    {"f", std::nullopt, "нужен Ctrl или Alt"},
    {"7", std::nullopt, "нужен Ctrl или Alt"},
    {"Ctrl+F", hk(0x46, true), nullptr},
    {"Ctrl+f", hk(0x46, true), nullptr},
    // missing key, empty pieces
    {"Ctrl+", std::nullopt, "не указана клавиша"},
    {"Ctrl+Shift", std::nullopt, "не указана клавиша"},
    {"Alt+control", std::nullopt, "не указана клавиша"},
    {"", std::nullopt, "не указана клавиша"},
    {"Ctrl++X", std::nullopt, "лишний «+» в «Ctrl++X»"},
    {"  +X  ", std::nullopt, "лишний «+» в «+X»"},
    {"\xE3\x80\x80+X\xC2\xA0", std::nullopt, "лишний «+» в «+X»"},
    {"+", std::nullopt, "лишний «+» в «+»"},
    // unknown and repeated modifiers: the leftmost modifier error wins over the key
    {"Win+X", std::nullopt, "неизвестный модификатор: Win"},
    {"Foo+Bar+\xD0\xA4", std::nullopt, "неизвестный модификатор: Foo"},
    {"ctrl+Ctrl+Foo+X", std::nullopt, "модификатор «Ctrl» указан дважды"},
    {"Ctrl+Control+X", std::nullopt, "модификатор «Control» указан дважды"},
    {"Shift+ SHIFT +X", std::nullopt, "модификатор «SHIFT» указан дважды"},
    {"Ctrl+\xE2\x80\x8B"
     "Alt+X",
     std::nullopt,
     "неизвестный модификатор: \xE2\x80\x8B"
     "Alt"},
    {"\xE2\x84\xAA"
     "+X",
     std::nullopt, "неизвестный модификатор: \xE2\x84\xAA"},
    // keys the grammar has no name for
    {"Ctrl+\xD0\xA4", std::nullopt, "неизвестная клавиша: \xD0\xA4"},
    {"Ctrl+Space", std::nullopt, "неизвестная клавиша: Space"},
    {"Ctrl+Page Up", std::nullopt, "неизвестная клавиша: Page Up"},
    {"Ctrl+Esc", std::nullopt, "неизвестная клавиша: Esc"},
    {"Ctrl+-", std::nullopt, "неизвестная клавиша: -"},
    {"Ctrl+\xE2\x84\xAA", std::nullopt, "неизвестная клавиша: \xE2\x84\xAA"},
    {"Ctrl+\xE2\x80\x8B"
     "A",
     std::nullopt,
     "неизвестная клавиша: \xE2\x80\x8B"
     "A"},
    {"Ctrl+\xEF\xBC\xA1", std::nullopt, "неизвестная клавиша: \xEF\xBC\xA1"},
};

TEST(ParseHotkey, TableOfTextsAndAnswers) {
    for (const auto& c : kCases) {
        // Brackets make leading and trailing blanks of the text visible in a failure message.
        SCOPED_TRACE(std::string("text: [") + c.text + "]");
        auto got = parse_hotkey(c.text);
        if (c.key) {
            // Must stop the test here on a refusal, since std::get on the wrong alternative in the
            // next check would throw. The streamed reason is evaluated just when the assertion
            // fails.
            ASSERT_TRUE(std::holds_alternative<Hotkey>(got)) << std::get<std::string>(got);
            EXPECT_EQ(std::get<Hotkey>(got), *c.key);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(got));
            EXPECT_EQ(std::get<std::string>(got), c.reason);
        }
    }
}

TEST(TrimWhiteSpace, KeepsInnerBlanksAndNonWhiteSpace) {
    // One-byte and multi-byte blanks are mixed at both ends, so trimming has to go on after the
    // first one it removes.
    EXPECT_EQ(trim_white_space("\xC2\xA0 a b \xE3\x80\x80"), "a b");
    // U+200B stays at both ends. The literal is split before "a" because that letter is a hex
    // digit and would join the escape.
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                               "a\xE2\x80\x8B"),
              "\xE2\x80\x8B"
              "a\xE2\x80\x8B");
    // Nothing but blanks shrinks to an empty string.
    EXPECT_EQ(trim_white_space(" \t "), "");
    // A stray continuation byte at the end is no white space and must not be eaten.
    EXPECT_EQ(trim_white_space("a\x80"), "a\x80");
}

}  // namespace
}  // namespace hol_vane_lib::input_hook
