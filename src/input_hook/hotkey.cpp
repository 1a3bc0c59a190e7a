#include "src/input_hook/hotkey.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host/utf8.h"

namespace hol_vane_lib::input_hook {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `pos`; a malformed sequence counts as one
// byte that is no white space.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || pos + len > s.size()) return {0xFFFD, 1};
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b >> 6) != 0x2) return {0xFFFD, 1};
        c = (c << 6) | (b & 0x3F);
    }
    return {c, len};
}

// Byte length of the white space that ends `s`, walking back over whole code points.
std::size_t trailing_white_space(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) >> 6) == 0x2 && end - start < 4) --start;
        auto [c, len] = decode_at(s, start);
        if (start + len != end || !is_white_space(c)) break;
        end = start;
    }
    return s.size() - end;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

enum class Modifier { Ctrl, Alt, Shift };

std::optional<Modifier> modifier_named(const std::string& lower) {
    if (lower == "ctrl" || lower == "control") return Modifier::Ctrl;
    if (lower == "alt") return Modifier::Alt;
    if (lower == "shift") return Modifier::Shift;
    return std::nullopt;
}

struct NamedKey {
    std::string_view name;
    std::uint32_t vk;
};
constexpr std::array<NamedKey, 7> kNamedKeys{{
    {"end", 0x23},
    {"home", 0x24},
    {"pause", 0x13},
    {"insert", 0x2D},
    {"pageup", 0x21},
    {"pagedown", 0x22},
    {"scrolllock", 0x91},
}};

constexpr std::uint32_t kVkF1 = 0x70;

// F1..F24 written in canonical decimal: no sign, no leading zero, nothing else.
std::optional<std::uint32_t> function_key(std::string_view piece) {
    if (piece.size() < 2 || piece.size() > 3 || (piece[0] != 'F' && piece[0] != 'f')) return std::nullopt;
    auto digits = piece.substr(1);
    if (digits[0] == '0') return std::nullopt;
    unsigned n = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(ch - '0');
    }
    if (n < 1 || n > 24) return std::nullopt;
    return kVkF1 + n - 1;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [c, len] = decode_at(text, begin);
        if (!is_white_space(c)) break;
        begin += len;
    }
    text.remove_prefix(begin);
    text.remove_suffix(trailing_white_space(text));
    return text;
}

std::variant<Hotkey, std::string> parse_hotkey(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        auto plus = text.find('+', start);
        pieces.push_back(trim_white_space(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }

    Hotkey key;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        auto piece = pieces[i];
        if (piece.empty()) return fmt::format("лишний «+» в «{}»", host::echoed(trim_white_space(text)));
        auto modifier = modifier_named(ascii_lower(piece));
        if (!modifier) return fmt::format("неизвестный модификатор: {}", host::echoed(piece));
        bool& flag = *modifier == Modifier::Ctrl ? key.ctrl : *modifier == Modifier::Alt ? key.alt : key.shift;
        if (flag) return fmt::format("модификатор «{}» указан дважды", host::echoed(piece));
        flag = true;
    }

    auto piece = pieces.back();
    auto lower = ascii_lower(piece);
    if (piece.empty() || modifier_named(lower)) return std::string("не указана клавиша");
    for (const auto& named : kNamedKeys) {
        if (lower == named.name) {
            key.vk = named.vk;
            return key;
        }
    }
    if (auto vk = function_key(piece)) {
        key.vk = *vk;
        return key;
    }
    if (piece.size() == 1) {
        char ch = piece[0];
        bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        if (letter || (ch >= '0' && ch <= '9')) {
            if (!key.ctrl && !key.alt) return std::string("нужен Ctrl или Alt");
            key.vk = static_cast<unsigned char>(lower[0] >= 'a' && lower[0] <= 'z' ? lower[0] - 'a' + 'A' : ch);
            return key;
        }
    }
    return fmt::format("неизвестная клавиша: {}", host::echoed(piece));
}

}  // namespace hol_vane_lib::input_hook
