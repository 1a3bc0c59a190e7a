#pragma once
// Text that must become JSON (database text, HTTP bodies) is not always valid
// UTF-8; the JSON writer refuses such text, so it is repaired first.
#include <string>
#include <string_view>

namespace host {

// The input with every invalid or truncated UTF-8 sequence replaced by U+FFFD.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

}  // namespace host
