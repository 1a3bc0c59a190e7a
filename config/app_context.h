#pragma once
// The built-in application context: identity, the window `main`, the web view's
// security settings, plugin settings and the resolved access list.
#include <string>

#include "host/context.h"

// The program's version, from the build (the project's version in CMake).
#ifndef HOLVANE_VERSION
#error "HOLVANE_VERSION comes from the build"
#endif

namespace hol_vane_lib::config {

inline constexpr const char* kDefaultUexBase = "https://api.uexcorp.space/2.0";

// The price service's base address: HOLVANE_UEX_BASE when set to an https address, else the built-in one.
std::string uex_base_address();

// The URL pattern of the HTTP scope for a base address: "https://HOST[:PORT]/*".
std::string http_scope_pattern(const std::string& base_address);

host::AppContext build_app_context(host::AssetSet assets, std::vector<unsigned char> icon_png);

}  // namespace hol_vane_lib::config
