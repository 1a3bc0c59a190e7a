// The cursor watcher's tick, driven from tables of (time, sample) to the lines it writes.
#include <gtest/gtest.h>

#include <optional>

#include "src/cursor_watch.h"

using hol_vane_lib::cursor_watch::CursorSample;
using hol_vane_lib::cursor_watch::to_text;
using hol_vane_lib::cursor_watch::Watcher;
using hol_vane_lib::cursor_watch::WatchLine;

namespace {

const CursorSample A{true, true, false, false};
const CursorSample B{true, true, true, false};
const std::string kA = "visible=true shape=true over_overlay=false overlay_active=false";
const std::string kB = "visible=true shape=true over_overlay=true overlay_active=false";

struct Step {
    std::uint64_t t;
    std::optional<CursorSample> sample;  // none: the look at the cursor failed
    std::vector<std::string> lines;      // "W " marks a warning
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

WatchLine line(const std::string& s) {
    if (s.rfind("W ", 0) == 0) return {true, s.substr(2)};
    return {false, s};
}

std::string change(const std::string& text, int prev) {
    return "[cursor] " + text + " prev_ms=" + std::to_string(prev);
}
std::string flicker(int count, const std::string& text) {
    return "[cursor] flicker: changes_in_last_second=" + std::to_string(count) + " " + text;
}
const std::string kFailed = "W [cursor] cursor read failed: no cursor image";

// Alternating A/B changes at the given times, each expecting `lines`.
std::vector<Step> alternate(std::initializer_list<std::uint64_t> times, bool start_with_b,
                            const std::vector<std::string>& lines = {}) {
    std::vector<Step> out;
    bool b = start_with_b;
    for (auto t : times) {
        out.push_back({t, b ? B : A, lines});
        b = !b;
    }
    return out;
}

std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Scenario kScenarios[] = {
    {"first sample, repeats and spaced changes",
     {{0, A, {"[cursor] " + kA}},
      {100, A, {}},
      {200, B, {change(kB, 200)}},
      {300, B, {}},
      {5000, A, {change(kA, 4800)}}}},
    {"five changes in a second logged, the sixth starts an episode; windows of 7 and 3",
     concat({{{0, A, {"[cursor] " + kA}},
              {100, B, {change(kB, 100)}},
              {200, A, {change(kA, 100)}},
              {300, B, {change(kB, 100)}},
              {400, A, {change(kA, 100)}},
              {500, B, {change(kB, 100)}},
              {600, A, {}}},  // sixth within the second: the episode's window opens with 1
             alternate({700, 800, 900, 1000, 1100, 1200}, true),  // 7 in the window, the last is A
             {{1599, A, {}},                                      // the window is not a second old yet
              {1600, A, {flicker(7, kA)}}},                       // 7 >= 6: the episode goes on
             alternate({1700, 1800, 1900}, true),                 // last is B
             {{2600, B, {flicker(3, kB)}},                        // 3: the episode ends
                                            // 1700 is a second old and drops out; 1800, 1900 and this one remain
              {2700, A, {change(kA, 800)}}}})},
    {"a window without changes ends the episode silently",
     concat({{{0, A, {"[cursor] " + kA}},
              {100, B, {change(kB, 100)}},
              {200, A, {change(kA, 100)}},
              {300, B, {change(kB, 100)}},
              {400, A, {change(kA, 100)}},
              {500, B, {change(kB, 100)}},
              {600, A, {}}},
             alternate({700, 800, 900, 1000, 1100}, true),  // 6 in the window, the last is B
             {{1600, B, {flicker(6, kB)}},
              {2600, B, {}},  // none in this window: ends, no line
              {2700, A, {change(kA, 1600)}}}})},
    {"the queue keeps counting during the episode",
     concat({{{0, A, {"[cursor] " + kA}},
              {10, B, {change(kB, 10)}},
              {20, A, {change(kA, 10)}},
              {30, B, {change(kB, 10)}},
              {40, A, {change(kA, 10)}},
              {50, B, {change(kB, 10)}},
              {60, A, {}}},
             alternate({100, 200, 300, 400, 500}, true),  // 6 in the first window, the last is B
             {{1060, B, {flicker(6, kB)}}},
             alternate({1600, 1700, 1800, 1900, 2000}, false),  // 5 in the second, the last is A
             {{2060, A, {flicker(5, kA)}},                      // the episode ends ...
              {2070, B, {}},  // ... but the last second holds six changes with this one
              {3070, B, {flicker(1, kB)}},
              {3080, A, {change(kA, 1010)}}}})},
    {"a run of failures warns once; a success re-arms it",
     concat({{{0, std::nullopt, {kFailed}}},
             std::vector<Step>{{100, std::nullopt, {}},
                               {200, std::nullopt, {}},
                               {300, std::nullopt, {}},
                               {400, std::nullopt, {}},
                               {500, std::nullopt, {}},
                               {600, std::nullopt, {}},
                               {700, std::nullopt, {}},
                               {800, std::nullopt, {}},
                               {900, std::nullopt, {}}},
             {{1000, A, {"[cursor] " + kA}},
              {1100, std::nullopt, {kFailed}},
              {1200, std::nullopt, {}},
              // the first success after the run is compared with the last recorded sample
              {1300, A, {}},
              {1400, B, {change(kB, 400)}}}})},
};

TEST(CursorWatchTick, Scenarios) {
    for (const auto& sc : kScenarios) {
        Watcher w;
        for (const auto& st : sc.steps) {
            base::Result<CursorSample> in = st.sample ? base::Result<CursorSample>(*st.sample)
                                                      : base::Result<CursorSample>(base::error("no cursor image"));
            std::vector<WatchLine> want;
            want.reserve(st.lines.size());
            for (const auto& l : st.lines) want.push_back(line(l));
            auto got = w.tick(st.t, in);
            ASSERT_EQ(got.size(), want.size())
                << sc.name << " at t=" << st.t << (got.empty() ? "" : ": got " + got.front().text);
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].text, want[i].text) << sc.name << " at t=" << st.t;
                EXPECT_EQ(got[i].warn, want[i].warn) << sc.name << " at t=" << st.t;
            }
        }
    }
}

TEST(CursorWatchTick, TextFormWritesEveryField) {
    EXPECT_EQ(to_text({false, true, false, true}), "visible=false shape=true over_overlay=false overlay_active=true");
    EXPECT_EQ(to_text({true, false, true, false}), "visible=true shape=false over_overlay=true overlay_active=false");
}

}  // namespace
