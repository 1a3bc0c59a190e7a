#pragma once
// Text that must become JSON (database text, HTTP bodies) is not always valid
// UTF-8; the JSON writer refuses such text, so it is repaired first.
#include <string>
#include <string_view>

namespace host {

// The input with every invalid or truncated UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

// How much of a value a refusal quotes back: enough to recognise it, while a
// page that sends megabytes does not get them all back in the error text.
inline constexpr std::size_t kEchoedBytes = 200;

// A value as a refusal quotes it: whole when short, else its first bytes up to
// a character boundary, an ellipsis and the whole value's size in bytes.
[[nodiscard]] std::string echoed(std::string_view value, std::size_t limit = kEchoedBytes);

}  // namespace host
