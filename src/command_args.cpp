/*
 * Reads typed arguments from a command's JSON args and words the errors for those that do not fit.
 * The readers share one lookup and treat JSON null like an absent key. They check the type before
 * converting, so a string "5" is refused where an integer is wanted.
 */
#include "src/command_args.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace hol_vane_lib::command_args {

namespace {

std::string missing(const host::Invocation& inv, const char* name) {
    return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", name, inv.cmd, inv.cmd,
                       name);
}

std::string invalid(const host::Invocation& inv, const char* name, const char* expected, const host::Json& got) {
    return fmt::format("invalid args `{}` for command `{}`: invalid type: expected {}, got {}", name, inv.cmd, expected,
                       got.dump());
}

// The result points into `inv.args`, so it must not outlive `inv`. Args that are not an object
// give null too, and so count as an absent key.
const host::Json* find(const host::Invocation& inv, const char* name) {
    if (!inv.args.is_object()) return nullptr;
    auto it = inv.args.find(name);
    return it == inv.args.end() ? nullptr : &*it;
}

}  // namespace

base::Result<int> int_arg(const host::Invocation& inv, const char* name) {
    const host::Json* v = find(inv, name);
    if (!v || v->is_null()) return base::error(missing(inv, name));
    // Tested before the signed case: read as a signed 64-bit value, 18446744073709551615 would
    // turn into -1 and pass that range check.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return static_cast<int>(u);
    } else if (v->is_number_integer()) {
        auto i = v->get<std::int64_t>();
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max()) return static_cast<int>(i);
    }
    // Integers out of range end here as well as other types: 2147483648 gives "expected i32, got
    // 2147483648".
    return base::error(invalid(inv, name, "i32", *v));
}

base::Result<std::string> text_arg(const host::Invocation& inv, const char* name) {
    const host::Json* v = find(inv, name);
    if (!v || v->is_null()) return base::error(missing(inv, name));
    if (!v->is_string()) return base::error(invalid(inv, name, "a string", *v));
    return v->get<std::string>();
}

base::Result<std::optional<bool>> optional_bool_arg(const host::Invocation& inv, const char* name) {
    const host::Json* v = find(inv, name);
    // The empty optional keeps "not given" distinct from an explicit false.
    if (!v || v->is_null()) return std::optional<bool>{};
    if (!v->is_boolean()) return base::error(invalid(inv, name, "a boolean", *v));
    return std::optional<bool>{v->get<bool>()};
}

std::string state_missing(const std::string& cmd, const char* type_name) {
    return fmt::format("state not managed for field `state` on command `{}`. You must call `.manage()` before using "
                       "this command ({})",
                       cmd, type_name);
}

}  // namespace hol_vane_lib::command_args
