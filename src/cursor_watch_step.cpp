/*
 * Turns cursor samples into log lines, keeping a flickering cursor down to at most one summary a
 * second. Watcher::tick reports the first failure of a run of failures, the first sample and then
 * each change, until too many changes within a second start an episode, in which they are only
 * counted. No clock is read here: the caller passes the time in.
 */
#include <fmt/format.h>

#include "src/cursor_watch.h"

namespace hol_vane_lib::cursor_watch {

namespace {

constexpr std::uint64_t kSecondMs = 1000;
constexpr std::size_t kQuietChanges = 5;  // more changes than this within a second make an episode
constexpr int kEpisodeGoesOn = 6;         // a window with this many changes keeps the episode running

const char* word(bool b) { return b ? "true" : "false"; }

std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

std::string to_text(const CursorSample& s) {
    return fmt::format("visible={} shape={} over_overlay={} overlay_active={}", word(s.visible), word(s.shape),
                       word(s.over_overlay), word(s.overlay_active));
}

std::vector<WatchLine> Watcher::tick(std::uint64_t now, const base::Result<CursorSample>& result) {
    std::vector<WatchLine> lines;
    if (!result) {
        if (!failure_reported_) {
            lines.push_back({true, fmt::format("[cursor] cursor read failed: {}", result.error())});
            failure_reported_ = true;
        }
        return lines;
    }
    failure_reported_ = false;
    const CursorSample& sample = result.value();

    // Done before the sample is compared, so a window also closes on an unchanged sample; the text
    // shows the state before this tick.
    if (episode_ && last_ && since(now, window_start_) >= kSecondMs) {
        if (window_changes_ >= 1)
            lines.push_back({false, fmt::format("[cursor] flicker: changes_in_last_second={} {}", window_changes_,
                                                to_text(*last_))});
        // Seven changes keep the episode going, three are reported but end it, and none end it
        // without a line.
        episode_ = window_changes_ >= kEpisodeGoesOn;
        window_start_ = now;
        window_changes_ = 0;
    }

    if (!last_) {
        last_ = sample;
        last_change_ = now;
        lines.push_back({false, "[cursor] " + to_text(sample)});
        return lines;
    }
    if (sample == *last_) return lines;

    const std::uint64_t prev = since(now, last_change_);
    last_change_ = now;
    last_ = sample;
    while (!recent_.empty() && since(now, recent_.front()) >= kSecondMs) recent_.pop_front();
    recent_.push_back(now);
    if (episode_) {
        ++window_changes_;
    } else if (recent_.size() <= kQuietChanges) {
        lines.push_back({false, fmt::format("[cursor] {} prev_ms={}", to_text(sample), prev)});
    } else {
        // With changes at 100, 200, 300, 400, 500 and 600 ms, the first five get their own lines;
        // the sixth opens the episode and is counted as its first change.
        episode_ = true;
        window_start_ = now;
        window_changes_ = 1;
    }
    return lines;
}

}  // namespace hol_vane_lib::cursor_watch
