#pragma once
// Which records the common log keeps and how one of them reads as a line.
#include <chrono>
#include <string>
#include <string_view>

#include "host/log.h"

namespace hol_vane_lib::logging {

struct LogRecord {
    host::log::Level level = host::log::Level::Info;
    std::string_view target;
    std::string_view message;
};

// Own targets (`hol_vane_lib`, `hol_vane_lib::...`) and the page's (`webview`,
// `webview::...`) pass at every level; any other target at Info and above.
[[nodiscard]] bool log_filter(host::log::Level level, std::string_view target);

// "2026-03-05 14:07:09.042 [INFO] message\n" for the local time of `now`
// (UTC when the local offset cannot be found).
[[nodiscard]] std::string format_log_line(const LogRecord& record, std::chrono::system_clock::time_point now);

// "{stem}_2026-03-05_14-07-09.log" for the local time of `now`.
[[nodiscard]] std::string rotated_file_name(std::string_view stem, std::chrono::system_clock::time_point now);

}  // namespace hol_vane_lib::logging
