#pragma once
// Copies of the database file in backups/ beside it; the five newest remain.
#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/handle.h"
#include "base/result.h"
#include "host/app.h"

namespace hol_vane_lib::backup {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// How many well-formed copies remain after a backup, the new one included.
inline constexpr std::size_t kKeptBackups = 5;

// Body of the page command `backup_db`: the new copy's file name, none when there
// was nothing to copy, or an error text. Blocks: run it on the task runtime.
[[nodiscard]] base::Result<std::optional<std::string>> backup_database(host::App& app);

// The same for the database in `config_dir`, with the time taken from `now`.
[[nodiscard]] base::Result<std::optional<std::string>> backup_database(const std::filesystem::path& config_dir,
                                                                       const Clock& now);

// "holvane-YYYYMMDD-HHMMSS.db" for the UTC date and time of `t`.
[[nodiscard]] std::string backup_file_name(std::chrono::system_clock::time_point t);

// True exactly for names of the form backup_file_name() makes (digits checked,
// not their ranges), so byte order of accepted names is the order of their stamps.
[[nodiscard]] bool is_backup_file_name(std::string_view name);

using Listing = base::Handle<DIR, closedir>;

// What the backups hold of the journal: the folder, and the most runs one
// well-formed copy in it holds (0 when it holds none or is not there).
struct BackupsJournal {
    std::filesystem::path folder;
    std::int64_t most_runs = 0;
};

// Body of the page command `backup_runs`. Blocks: run it on the task runtime.
[[nodiscard]] base::Result<BackupsJournal> backups_journal(host::App& app);
[[nodiscard]] BackupsJournal backups_journal(const std::filesystem::path& config_dir);

// The names of the regular files in `listing` that are backup copies, in listing
// order; links are not counted. The listing is closed when done.
[[nodiscard]] std::vector<std::string> list_backups(Listing listing);

}  // namespace hol_vane_lib::backup
