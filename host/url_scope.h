#pragma once
// URL scopes of the HTTP commands: which addresses the page may reach.
// A scope entry is a pattern "https://HOST[:PORT]/PATH" whose path may hold `*`
// (any run of characters); the host and port must match exactly (no port means
// the scheme's default) and only https is ever in scope.
#include <optional>
#include <string>
#include <string_view>

#include "host/context.h"

namespace host {

// True when an allow entry matches `url` and no deny entry does. Addresses with
// user information, or that do not parse, are never in scope.
[[nodiscard]] bool url_in_scope(const Scope& scope, std::string_view url);

// `url` in the form the HTTP client will request it (parsed and written back),
// or none when it does not parse as an absolute URL.
[[nodiscard]] std::optional<std::string> normalized_url(std::string_view url);

}  // namespace host
