#pragma once
// Reading the page's named arguments of the program's own commands. The first
// missing or invalid argument rejects the call with a text naming it and the command.
#include <optional>
#include <string>

#include "host/invocation.h"
#include "base/result.h"

namespace hol_vane_lib::command_args {

// A 32-bit signed whole JSON number: 5.0, 10.5 and 3000000000 are invalid.
[[nodiscard]] base::Result<int> int_arg(const host::Invocation& inv, const char* name);
[[nodiscard]] base::Result<std::string> text_arg(const host::Invocation& inv, const char* name);
// Absent or null: none; otherwise it must be a boolean.
[[nodiscard]] base::Result<std::optional<bool>> optional_bool_arg(const host::Invocation& inv, const char* name);

std::string state_missing(const std::string& cmd, const char* type_name);

}  // namespace hol_vane_lib::command_args
