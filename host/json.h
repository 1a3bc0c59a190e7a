#pragma once
#include <nlohmann/json.hpp>

namespace host {
using Json = nlohmann::json;
}
