#pragma once
// Reading a page call's JSON text. A call carries up to tens of thousands of SQL
// values; nlohmann's own reader takes most of a wide upsert's time on the main
// thread, so the text is read with simdjson and the result built as a Json.
#include <string_view>

#include "host/json.h"

namespace host {

// The value of `text`, as Json::parse(text, nullptr, false) gives it: a
// discarded value when the text is not JSON. Text that simdjson refuses but
// nlohmann reads (a number beyond 64 bits) is read by nlohmann.
[[nodiscard]] Json parse_call_json(std::string_view text);

}  // namespace host
