#pragma once
// Raising the calling thread above the ordinary ones.
#include "base/result.h"

namespace platform {

// The lowest real-time (first in, first out) priority where permitted, else
// the best nice value the limits allow; the error names the call that was
// refused.
[[nodiscard]] base::Result<void> raise_thread_priority();

}  // namespace platform
