#pragma once
// The page's three files and the program's icon, embedded at build time.
#include <vector>

#include "host/context.h"

namespace hol_vane_lib {
host::AssetSet embedded_assets();
std::vector<unsigned char> embedded_icon_png();
}  // namespace hol_vane_lib
