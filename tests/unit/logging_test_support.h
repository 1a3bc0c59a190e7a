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
#include "tests/support/files.h"
#include "tests/support/log_capture.h"

namespace logging_test {

namespace fs = std::filesystem;
using TimePoint = std::chrono::system_clock::time_point;

// A scratch folder of the log tests' own name.
class TempDir : public test_support::TempDir {
public:
    TempDir() : test_support::TempDir("holvane-log-test") {}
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

using Captured = test_support::LogRecord;
using test_support::CaptureSink;
using test_support::names_in;
using test_support::read_file;
using test_support::write_file;

}  // namespace logging_test
