#pragma once
// Shared by the log tests: a scratch folder, a clock the test moves by hand, a
// sink that keeps records, and a fixed time zone.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "host/log.h"

namespace logging_test {

namespace fs = std::filesystem;
using TimePoint = std::chrono::system_clock::time_point;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "holvane-log-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Sets TZ for the scope and restores what was there.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        tzset();
    }

private:
    std::string old_;
};

// A clock that stands still until the test moves it.
struct ManualClock {
    std::shared_ptr<TimePoint> now;
    explicit ManualClock(TimePoint start) : now(std::make_shared<TimePoint>(start)) {}
    std::function<TimePoint()> fn() const {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::milliseconds d) const { *now += d; }
};

// UTC wall time, for readable fixed clocks.
inline TimePoint utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int micros = 0) {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
}

struct Captured {
    host::log::Level level;
    std::string target;
    std::string message;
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
    std::vector<Captured> records() {
        std::lock_guard lock(mu_);
        return records_;
    }

private:
    host::log::Level saved_level_;
    std::mutex mu_;
    std::vector<Captured> records_;
};

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

// Names of the files in a folder, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace logging_test
