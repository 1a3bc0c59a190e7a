#pragma once
// Reading a page call's JSON text. A call carries up to tens of thousands of SQL
// values; nlohmann's own reader takes most of a wide upsert's time on the main
// thread, so the text is read with simdjson and the result built as a Json.
#include <string_view>

#include "host/call_values.h"
#include "host/json.h"
#include "host/result.h"

namespace host {

// How deeply a call may nest arrays and objects, the call object itself being
// the first level. The page's deepest call (a blob among SQL values) takes 4;
// everything that walks a value (building it, quoting it in a refusal, writing
// it back out) recurses once per level, so nothing deeper is ever built.
inline constexpr int kMaxCallDepth = 64;

// The value of `text`, as Json::parse(text, nullptr, false) gives it: a
// discarded value when the text is not JSON. Text that simdjson refuses but
// nlohmann reads (a number beyond 64 bits) is read by nlohmann. A string's
// unpaired surrogate (an escape such as \ud83d without its other half, or the
// three bytes such a half becomes in UTF-8) and any other byte that is not
// UTF-8 read as U+FFFD, as a browser decodes text. Fails, before any of it is
// built, when the text nests deeper than kMaxCallDepth.
[[nodiscard]] Result<Json> parse_call_json(std::string_view text);

// A call as the bridge reads it: the same value, except that an array under
// "args"."values" (a statement's parameters) is left in the reader's document,
// held by `values`, instead of being built into `msg`. Only the fast reader
// keeps it so; what the slow reader reads stays whole in `msg`.
// NOLINTNEXTLINE(bugprone-exception-escape): its moves are the tree's and the handle's, neither of which throws
struct ParsedCall {
    Json msg;
    CallValues values;
};
[[nodiscard]] Result<ParsedCall> parse_call(std::string_view text);

}  // namespace host
