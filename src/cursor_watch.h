#pragma once
// The optional cursor watcher: samples the cursor every 100 ms and only logs.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace hol_vane_lib::cursor_watch {

// Starts the watcher when cursor-watch.flag lies beside the executable; otherwise only logs.
void start_cursor_watch();

// What one look at the cursor saw.
struct CursorSample {
    bool visible = false;         // the cursor is shown
    bool shape = false;           // the cursor has an image at all
    bool over_overlay = false;    // the top-level window under it is one of this process
    bool overlay_active = false;  // the foreground window is one of this process
    bool operator==(const CursorSample&) const = default;
};

// "visible=true shape=true over_overlay=false overlay_active=false"
std::string to_text(const CursorSample& sample);

// One line the watcher writes; a warning or else information.
struct WatchLine {
    bool warn = false;
    std::string text;
    bool operator==(const WatchLine&) const = default;
};

// The watcher's memory between ticks; `tick` turns the time (milliseconds since
// the watcher started) and the tick's sample, or the reason there is none,
// into the lines to write, oldest first.
class Watcher {
public:
    std::vector<WatchLine> tick(std::uint64_t now_ms, const base::Result<CursorSample>& sample);

private:
    std::optional<CursorSample> last_;
    std::uint64_t last_change_ = 0;
    std::deque<std::uint64_t> recent_;  // times of the changes of the last second
    bool episode_ = false;
    std::uint64_t window_start_ = 0;
    int window_changes_ = 0;
    bool failure_reported_ = false;
};

}  // namespace hol_vane_lib::cursor_watch
