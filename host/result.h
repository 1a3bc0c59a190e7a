#pragma once
// The host's own code names the base vocabulary without a prefix.
#include "base/result.h"

namespace host {

using base::Error;
using base::error;
using base::Result;
using base::success;

}  // namespace host
