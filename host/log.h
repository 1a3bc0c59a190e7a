#pragma once
// The process-wide logging facility. Records are a level, a target and a
// message; where they go (files, stdout) and which pass is configured by the
// program's logging module through set_sink(). Until a sink is installed the
// maximum level is Off and every record is dropped.
#include <atomic>
#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace host::log {

enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

const char* level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

// The maximum level own log calls are held against; one word, read without a lock.
inline std::atomic<int> g_max_level{static_cast<int>(Level::Off)};

inline Level max_level() { return static_cast<Level>(g_max_level.load(std::memory_order_relaxed)); }
inline void set_max_level(Level level) { g_max_level.store(static_cast<int>(level), std::memory_order_relaxed); }
inline bool enabled(Level level) {
    return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed) && level != Level::Off;
}

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Installs the sink that receives every record. Not thread-safe against write():
// call it once at start, before other threads log.
void set_sink(Sink sink);

// Hands one record to the sink, whatever the maximum level (the caller checked it,
// or the record comes from the page, which filters its own lines).
void write(Level level, std::string_view target, std::string_view message);

}  // namespace host::log

// Own log call: the maximum level is compared first, the message is formatted only
// when the record will be written.
#define HV_LOG(level, target, ...)                                                                      \
    do {                                                                                                \
        if (::host::log::enabled(level)) ::host::log::write(level, target, ::fmt::format(__VA_ARGS__)); \
    } while (0)

#define HV_ERROR(target, ...) HV_LOG(::host::log::Level::Error, target, __VA_ARGS__)
#define HV_WARN(target, ...) HV_LOG(::host::log::Level::Warn, target, __VA_ARGS__)
#define HV_INFO(target, ...) HV_LOG(::host::log::Level::Info, target, __VA_ARGS__)
#define HV_DEBUG(target, ...) HV_LOG(::host::log::Level::Debug, target, __VA_ARGS__)
