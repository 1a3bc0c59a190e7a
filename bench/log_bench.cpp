// How much the common log costs. Four threads write lines through the log (its
// filter, line format and a rotating file) into a temporary folder; the
// baseline is the same number of already formatted lines written by four
// threads with plain write(2) to one file, measured in the same run. Also the
// cost of a call whose level is disabled, against an empty loop.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "host/log.h"
#include "src/logging/file.h"
#include "src/logging/format.h"
#include "src/logging/targets.h"

namespace {

namespace fs = std::filesystem;
namespace lg = hol_vane_lib::logging;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 4;
constexpr int kLinesPerThread = 200'000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

template <class Body>
double run_threads(Body body) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            body(t);
        });
    const auto start = Clock::now();
    go = true;
    for (auto& th : threads) th.join();
    return seconds_since(start);
}

double baseline_write(const fs::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    // The lines the log would write, formatted before the clock starts.
    std::vector<std::vector<std::string>> lines(kThreads);
    const auto now = std::chrono::system_clock::now();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLinesPerThread; ++i)
            lines[t].push_back(lg::format_log_line(
                {host::log::Level::Info, "hol_vane_lib", fmt::format("[bench] line {} from thread {}", i, t)}, now));
    const double secs = run_threads([&](int t) {
        for (const auto& line : lines[t])
            if (::write(fd, line.data(), line.size()) < 0) std::abort();
    });
    ::close(fd);
    return secs;
}

double through_log(const fs::path& folder) {
    auto file = lg::RotatingFile::open(folder, "holvane", std::chrono::system_clock::now);
    if (!file) {
        std::fprintf(stderr, "%s\n", file.error().c_str());
        std::exit(1);
    }
    auto targets = std::make_shared<lg::LogTargets>(std::chrono::system_clock::now);
    targets->add(std::move(file).value());
    lg::install_sink(targets);
    host::log::set_max_level(host::log::Level::Debug);
    const double secs = run_threads([](int t) {
        for (int i = 0; i < kLinesPerThread; ++i) HV_INFO("hol_vane_lib", "[bench] line {} from thread {}", i, t);
    });
    host::log::set_sink(nullptr);
    return secs;
}

// ns per iteration of a loop that makes a disabled call, and of the same loop without it.
std::pair<double, double> disabled_call_ns() {
    host::log::set_max_level(host::log::Level::Warn);
    constexpr long kCalls = 200'000'000;
    volatile long sink = 0;
    auto start = Clock::now();
    for (long i = 0; i < kCalls; ++i) {
        HV_DEBUG("hol_vane_lib", "value {}", i);
        sink = i;
    }
    const double with_call = seconds_since(start) * 1e9 / kCalls;
    start = Clock::now();
    for (long i = 0; i < kCalls; ++i) sink = i;
    const double empty = seconds_since(start) * 1e9 / kCalls;
    (void)sink;
    return {with_call, empty};
}

}  // namespace

int main() {
    std::string tmpl = (fs::temp_directory_path() / "holvane-log-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;
    fs::create_directory(dir / "log");

    const double total = double(kThreads) * kLinesPerThread;
    const double base = baseline_write(dir / "plain.log");
    const double logged = through_log(dir / "log");
    std::error_code ec;
    fs::remove_all(dir, ec);

    const double base_rate = total / base, log_rate = total / logged;
    std::printf("lines through the log, %d threads:  %12.0f lines/s\n", kThreads, log_rate);
    std::printf("pre-formatted lines with write(2):   %12.0f lines/s\n", base_rate);
    std::printf("ratio log / plain write:             %12.2f\n", log_rate / base_rate);

    const auto [with_call, empty] = disabled_call_ns();
    std::printf("disabled-level call:                 %12.2f ns per call (loop alone %.2f ns, difference %.2f ns)\n",
                with_call, empty, with_call - empty);
    return 0;
}
