/*
 * Looks at the X cursor from a detached background thread, roughly ten times a second, and logs
 * what the Watcher makes of it. start_cursor_watch spawns the thread only if the flag file is
 * there. The loop passes the elapsed time and the outcome of sample, errors included, to
 * Watcher::tick and writes the lines it returns. The connection and the Watcher are locals of that
 * loop, so they need no lock.
 */
#include "src/cursor_watch.h"

#include <unistd.h>

#include <chrono>
#include <limits>
#include <memory>
#include <thread>

#include "host/log.h"
#include "platform/x11_window.h"
#include "src/logging/logging.h"
#include "src/panic.h"

namespace hol_vane_lib::cursor_watch {

namespace {

constexpr const char* kTarget = "hol_vane_lib::cursor_watch";
constexpr const char* kFlagFile = "cursor-watch.flag";
constexpr auto kPeriod = std::chrono::milliseconds(100);

std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() < 0) return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return static_cast<std::uint64_t>(std::min<long long>(ms, std::numeric_limits<long long>::max()));
}

// One look, on the watcher's own connection; a lost or missing connection is
// opened again on the next look.
base::Result<CursorSample> sample(std::unique_ptr<platform::WindowSystem>& windows, std::uint32_t own) {
    if (!windows || !windows->connected()) {
        // Dropped before the attempt, so a failed open leaves null here and the next look tries
        // again.
        windows.reset();
        auto opened = platform::WindowSystem::open();
        if (!opened) return base::error(opened.error());
        windows = std::move(opened.value());
    }
    auto look = windows->cursor();
    if (!look) return base::error(look.error());
    CursorSample s;
    s.visible = look.value().visible;
    s.shape = look.value().has_image;
    // Window 0 is not looked up: with nothing under the cursor this stays false, as overlay_active
    // does without a foreground window.
    s.over_overlay = look.value().toplevel_under != 0 && windows->window_process(look.value().toplevel_under) == own;
    const auto fg = windows->foreground_window();
    s.overlay_active = fg != 0 && windows->window_process(fg) == own;
    return s;
}

[[noreturn]] void watch_cursor() {
    const auto own = static_cast<std::uint32_t>(::getpid());
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<platform::WindowSystem> windows;
    Watcher watcher;
    while (true) {
        const std::uint64_t now = ms_since(start);
        for (const auto& line : watcher.tick(now, sample(windows, own))) {
            if (line.warn)
                HV_WARN(kTarget, "{}", line.text);
            else
                HV_INFO(kTarget, "{}", line.text);
        }
        // The pause comes on top of the time a look takes, so ticks are counted by the clock, not
        // in steps of 100.
        std::this_thread::sleep_for(kPeriod);
    }
}

}  // namespace

void start_cursor_watch() {
    if (!logging::flag_file_exists(kFlagFile)) {
        HV_INFO(kTarget, "[cursor] watcher off: no {} next to the exe", kFlagFile);
        return;
    }
    HV_INFO(kTarget, "[cursor] watcher on: {} found next to the exe", kFlagFile);
    auto thread = spawn_named("cursor-watch", 0, [] { watch_cursor(); });
    if (!thread) {
        HV_WARN(kTarget, "[cursor] cannot start the cursor watcher: {}", thread.error());
        return;
    }
    // The loop never returns, so a join would wait forever.
    thread.value().detach();
}

}  // namespace hol_vane_lib::cursor_watch
