#pragma once
// Raising the calling thread to the highest scheduling priority the process
// may set.
#include "base/result.h"

namespace platform {

// Real-time (first in, first out) where permitted, else the best nice value the
// limits allow; the error names the call that was refused.
[[nodiscard]] base::Result<void> raise_thread_priority();

}  // namespace platform
