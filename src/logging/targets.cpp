#include "src/logging/targets.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "platform/dirs.h"
#include "src/logging/format.h"

namespace hol_vane_lib::logging {

namespace {

// Writing to a standard output whose reader has gone raises SIGPIPE, which
// would end the whole program over a log line: block it for this thread during
// the write and swallow the one we caused, so the write just fails with EPIPE.
ssize_t write_without_sigpipe(int fd, const char* data, size_t size) {
    sigset_t pipe_set, old_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
    ssize_t n = ::write(fd, data, size);
    const int saved = errno;
    if (n < 0 && saved == EPIPE) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
    errno = saved;
    return n;
}

}  // namespace

void StdoutTarget::write_line(std::string_view line) {
    std::lock_guard<TargetMutex> lock(mu_);
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = write_without_sigpipe(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!failing_)
                std::fprintf(stderr, "log: cannot write to standard output: %s\n",
                             platform::error_text(n < 0 ? errno : EIO).c_str());
            failing_ = true;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    failing_ = false;
}

LogTargets::LogTargets(Clock clock) : clock_(std::move(clock)) {}

void LogTargets::add(std::unique_ptr<LineTarget> target) { targets_.push_back(std::move(target)); }

void LogTargets::write(host::log::Level level, std::string_view target, std::string_view message) {
    // The plugin level: nothing below Debug reaches a target, whoever sent it.
    if (level == host::log::Level::Off || level == host::log::Level::Trace) return;
    if (!log_filter(level, target)) return;
    const std::string line = format_log_line(LogRecord{level, target, message}, clock_());
    for (auto& t : targets_) t->write_line(line);
}

void install_sink(std::shared_ptr<LogTargets> targets) {
    host::log::set_sink(
        [targets = std::move(targets)](host::log::Level level, std::string_view target, std::string_view message) {
            targets->write(level, target, message);
        });
}

}  // namespace hol_vane_lib::logging
