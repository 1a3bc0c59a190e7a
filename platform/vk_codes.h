#pragma once
// Virtual-key numbers: the key codes that trigger keys are written in,
// independent of the keyboard layout.
#include <cstdint>

namespace platform::vk {

inline constexpr std::uint32_t kPause = 0x13;
inline constexpr std::uint32_t kPageUp = 0x21;
inline constexpr std::uint32_t kPageDown = 0x22;
inline constexpr std::uint32_t kEnd = 0x23;
inline constexpr std::uint32_t kHome = 0x24;
inline constexpr std::uint32_t kInsert = 0x2D;
inline constexpr std::uint32_t kF1 = 0x70;  // F1..F24 are consecutive
inline constexpr std::uint32_t kScrollLock = 0x91;
inline constexpr std::uint32_t kLeftShift = 0xA0;
inline constexpr std::uint32_t kRightShift = 0xA1;
inline constexpr std::uint32_t kLeftControl = 0xA2;
inline constexpr std::uint32_t kRightControl = 0xA3;
inline constexpr std::uint32_t kLeftAlt = 0xA4;
inline constexpr std::uint32_t kRightAlt = 0xA5;

// The virtual key of an X keysym (letters of either case give the capital's
// code, digits their own), 0 for a keysym that has none.
[[nodiscard]] std::uint32_t from_keysym(std::uint32_t keysym);

[[nodiscard]] inline bool is_ctrl(std::uint32_t vk) { return vk == kLeftControl || vk == kRightControl; }
[[nodiscard]] inline bool is_alt(std::uint32_t vk) { return vk == kLeftAlt || vk == kRightAlt; }
[[nodiscard]] inline bool is_shift(std::uint32_t vk) { return vk == kLeftShift || vk == kRightShift; }

}  // namespace platform::vk
