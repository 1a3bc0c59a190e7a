#pragma once
// Trigger keys as the player writes them ("Ctrl+Alt+F5") and the record the
// keyboard hook compares key-downs with.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace hol_vane_lib::input_hook {

struct Hotkey {
    std::uint32_t vk = 0;  // virtual-key code of the key
    bool ctrl = false;     // each flag: must be down; false: must be up
    bool alt = false;
    bool shift = false;

    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

// A Hotkey, or the Russian reason the text is not a usable key. Pure: no state,
// no logging. The text is taken as it is; deciding that a blank text means "no
// key" is the caller's business.
[[nodiscard]] std::variant<Hotkey, std::string> parse_hotkey(std::string_view text);

// The text without leading and trailing Unicode white space (UTF-8).
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace hol_vane_lib::input_hook
