#pragma once
// Copies of the database file in backups/ beside it; the five newest remain.
#include <optional>
#include <string>

#include "host/app.h"
#include "host/result.h"

namespace hol_vane_lib::backup {

// Body of the page command `backup_db`: the new copy's file name, none when there
// was nothing to copy, or an error text. Blocks: run it on the task runtime.
[[nodiscard]] host::Result<std::optional<std::string>> backup_database(host::App& app);

}  // namespace hol_vane_lib::backup
