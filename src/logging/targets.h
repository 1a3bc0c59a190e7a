#pragma once
// Where log lines go: a set of line targets, each written under its own lock so
// lines from different threads never interleave within one target.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "host/log.h"
#include "src/logging/mutex.h"

namespace hol_vane_lib::logging {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// One destination of whole lines. write_line may be called from any thread;
// a failure loses that line for this target only and is reported on stderr.
class LineTarget {
public:
    virtual ~LineTarget() = default;
    virtual void write_line(std::string_view line) = 0;
};

// The process's standard output.
class StdoutTarget final : public LineTarget {
public:
    void write_line(std::string_view line) override;

private:
    TargetMutex mu_;
    bool failing_ = false;  // report a broken stdout once, not for every line
};

// The filter, the line format and the targets together: the sink of host::log.
class LogTargets {
public:
    explicit LogTargets(Clock clock);

    void add(std::unique_ptr<LineTarget> target);

    // Drops what the filter or the plugin level (Debug) refuses, formats the line
    // once and hands it to every target in order.
    void write(host::log::Level level, std::string_view target, std::string_view message);

private:
    Clock clock_;
    std::vector<std::unique_ptr<LineTarget>> targets_;
};

// Makes `targets` the sink of host::log. Call before other threads log.
void install_sink(std::shared_ptr<LogTargets> targets);

}  // namespace hol_vane_lib::logging
