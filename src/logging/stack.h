#pragma once
// The call stack of the calling thread, as text for a log line.
#include <string>

namespace hol_vane_lib::logging {

// One frame per line, "  0: function+0x1a (module) [0x55d0c3a1f2b4]", or
// "  1: ?? (module+0x2724a) [0x7fb48a84524a]" where there is no symbol; names are
// demangled where possible; the capture itself is left out.
[[nodiscard]] std::string capture_stack();

}  // namespace hol_vane_lib::logging
