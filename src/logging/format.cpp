#include "src/logging/format.h"

#include <ctime>

#include <fmt/format.h>

namespace hol_vane_lib::logging {

namespace {

bool is_target_or_child(std::string_view target, std::string_view root) {
    if (!target.starts_with(root)) return false;
    std::string_view rest = target.substr(root.size());
    return rest.empty() || rest.starts_with("::");
}

struct LocalTime {
    std::tm tm{};
    int millis = 0;
};

LocalTime local_time(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto secs = floor<seconds>(now);
    LocalTime out;
    // Cut, not rounded: floor keeps times before the epoch right as well.
    out.millis = static_cast<int>(floor<milliseconds>(now - secs).count());
    const std::time_t t = static_cast<std::time_t>(secs.time_since_epoch().count());
    if (localtime_r(&t, &out.tm) == nullptr) gmtime_r(&t, &out.tm);
    return out;
}

}  // namespace

bool log_filter(host::log::Level level, std::string_view target) {
    if (is_target_or_child(target, "hol_vane_lib") || is_target_or_child(target, "webview")) return true;
    using host::log::Level;
    return level == Level::Error || level == Level::Warn || level == Level::Info;
}

std::string format_log_line(const LogRecord& record, std::chrono::system_clock::time_point now) {
    const LocalTime lt = local_time(now);
    std::string line;
    line.reserve(32 + record.message.size());
    fmt::format_to(std::back_inserter(line), "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03} [{}] ", lt.tm.tm_year + 1900,
                   lt.tm.tm_mon + 1, lt.tm.tm_mday, lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec, lt.millis,
                   host::log::level_name(record.level));
    line.append(record.message);
    line.push_back('\n');
    return line;
}

std::string rotated_file_name(std::string_view stem, std::chrono::system_clock::time_point now) {
    const LocalTime lt = local_time(now);
    return fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", stem, lt.tm.tm_year + 1900, lt.tm.tm_mon + 1,
                       lt.tm.tm_mday, lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec);
}

}  // namespace hol_vane_lib::logging
