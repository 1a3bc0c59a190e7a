#pragma once
// The common log of shell and page: targets, rotation, filter, line format, the
// level command, the portable copy and the panic message.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/app.h"
#include "host/log.h"
#include "src/logging/portable.h"
#include "src/logging/targets.h"

namespace hol_vane_lib::logging {

// The log plugin: starts the file targets when the shell is built (its init fails
// when the log folder or a live file cannot be opened) and serves the page's
// `plugin:log|log` calls.
host::Plugin build_log_plugin();

// The module's own target.
inline constexpr const char* kTarget = "hol_vane_lib::logging";

// Opens the log: the file `holvane.log` in `log_folder`, standard output and, when
// `portable` is Available, `hol-vane.log` in its folder; makes them the sink and
// sets the maximum level to Debug. Fails when a file target cannot be opened.
[[nodiscard]] base::Result<void> start_log(const std::filesystem::path& log_folder, const PortableLog& portable,
                                           const Clock& clock = std::chrono::system_clock::now);

// Body of the page's `plugin:log|log` call, args {level: 1 trace .. 5 error,
// message, location?}: writes the record under `webview` (or `webview::{location}`)
// whatever the maximum level.
[[nodiscard]] base::Result<void> write_page_record(const host::Invocation& inv);

// Body of the page command `set_log_level`.
[[nodiscard]] base::Result<void> set_log_level(std::string_view word);

// The set-up step's one line about the portable log copy.
void report_portable_log();
void report_portable_log(const PortableLog& state);

// True when a regular file of that name lies in the executable's directory.
bool flag_file_exists(std::string_view name);

// The directory holding the running executable.
std::optional<std::filesystem::path> exe_dir();

// Body of the panic hook: logs "[panic] ..." with the call stack, then calls previous.
void panic_hook(const std::string& description, const std::function<void(const std::string&)>& previous);

}  // namespace hol_vane_lib::logging
