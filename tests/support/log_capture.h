#pragma once
// The log as the C++ tests see it: each record the shell's log sink was handed.
// CapturedLog keeps the records of the whole process (the sink is installed
// once and stays); CaptureSink keeps them for a scope and then removes the sink.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/log.h"

namespace test_support {

struct LogRecord {
    host::log::Level level;
    std::string target;
    std::string message;
};

class CapturedLog {
public:
    // Installs the sink on first use, at the debug level.
    static CapturedLog& instance() {
        static CapturedLog* log = [] {
            auto* l = new CapturedLog();
            host::log::set_sink([l](host::log::Level level, std::string_view target, std::string_view message) {
                std::lock_guard lock(l->mu_);
                l->records_.push_back({level, std::string(target), std::string(message)});
            });
            host::log::set_max_level(host::log::Level::Debug);
            return l;
        }();
        return *log;
    }
    void clear() {
        std::lock_guard lock(mu_);
        records_.clear();
    }
    std::vector<LogRecord> records() {
        std::lock_guard lock(mu_);
        return records_;
    }
    // The records of one target since the last clear or take; all are cleared.
    std::vector<LogRecord> take(const std::string& target) {
        std::lock_guard lock(mu_);
        std::vector<LogRecord> out;
        for (auto& r : records_)
            if (r.target == target) out.push_back(r);
        records_.clear();
        return out;
    }

private:
    std::mutex mu_;
    std::vector<LogRecord> records_;
};

// Installs a sink that keeps every record for the scope; the maximum level is
// restored afterwards and the sink removed.
class CaptureSink {
public:
    CaptureSink() : saved_level_(host::log::max_level()) {
        host::log::set_sink([this](host::log::Level l, std::string_view t, std::string_view m) {
            std::lock_guard lock(mu_);
            records_.push_back({l, std::string(t), std::string(m)});
        });
    }
    ~CaptureSink() {
        host::log::set_sink(nullptr);
        host::log::set_max_level(saved_level_);
    }
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;
    std::vector<LogRecord> records() {
        std::lock_guard lock(mu_);
        return records_;
    }

private:
    host::log::Level saved_level_;
    std::mutex mu_;
    std::vector<LogRecord> records_;
};

}  // namespace test_support
