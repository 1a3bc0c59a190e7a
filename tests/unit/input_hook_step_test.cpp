/*
 * Drives hook_step through timed key events and checks which trigger event comes out and how often
 * the modifiers were read. A HookState holds the slots and a phase and last key-down time for each
 * trigger, so the answer to one key message depends on those before it; slots have to be assigned
 * before keys can match. Most cases are scenarios played step by step on one state, and separate
 * tests look at the stored key states directly.
 */
#include "src/input_hook/state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace hol_vane_lib::input_hook {
namespace {

constexpr std::uint32_t F5 = 0x74, F6 = 0x75, A = 0x41;
// The flags stand in the order Ctrl, Alt, Shift.
constexpr Modifiers none{}, ctrl{true, false, false}, alt{false, true, false}, ctrl_shift{true, false, true};

// Stands in for the real modifier source: it returns what the test put into `now` and counts the
// calls, so a test can tell that a key was dismissed without asking for the modifiers.
class CountingReader : public ModifierReader {
public:
    Modifiers now;
    int reads = 0;
    Modifiers read() override {
        ++reads;
        return now;
    }
};

// One line of a scenario: a key event at a time with the modifiers held then,
// or (when `assign` is set) the slots being assigned anew.
struct Step {
    KeyTransition transition;
    std::uint32_t vk;
    std::uint64_t at_ms;
    Modifiers held;
    std::optional<TriggerEvent> expect;
    int expect_reads;  // modifier reads caused by this step
    std::optional<Slots> assign = std::nullopt;
};

// A key-down is the one kind of step here that may expect an event or a modifier read, so both are
// spelled out.
Step down(std::uint32_t vk, std::uint64_t at, Modifiers m, std::optional<TriggerEvent> e, int reads) {
    return {KeyTransition::Down, vk, at, m, e, reads};
}
// A release expects no event and no modifier read.
Step up(std::uint32_t vk, std::uint64_t at) { return {KeyTransition::Up, vk, at, none, std::nullopt, 0}; }
Step other(std::uint32_t vk, std::uint64_t at) { return {KeyTransition::Other, vk, at, none, std::nullopt, 0}; }
// The key fields are fillers: the runner sees `assign`, hands over the slots and skips the key
// handling for this step.
Step assign(Slots s) { return {KeyTransition::Other, 0, 0, none, std::nullopt, 0, s}; }

// The first field of TriggerEvent is the repeat flag, so a fresh press carries false.
TriggerEvent fresh(Trigger t) { return {false, t}; }
TriggerEvent repeat(Trigger t) { return {true, t}; }

// The slots are in force before step 0; their position decides the trigger: Panel, Depart, Arrive.
struct Scenario {
    std::string name;
    Slots slots;
    std::vector<Step> steps;
};

const Hotkey kF5{F5, false, false, false};
const Hotkey kCtrlF5{F5, true, false, false};
const Hotkey kAltF5{F5, false, true, false};
const Hotkey kCtrlA{A, true, false, false};

// The times carry the rules. In the window scenario 2100 - 1000 = 1100 still gives a repeat, while
// 3201 - 2100 = 1101 and 4302 - 3201 = 1101 give fresh presses, once after a reported repeat and
// once straight after a fresh press. In the last scenario the clock goes from 5000 back to 4000; a
// plain unsigned difference would wrap to a huge gap and report a fresh press where a repeat is
// expected.
std::vector<Scenario> scenarios() {
    using T = Trigger;
    return {
        {"held key: one fresh event, one repeat, then silence until release",
         {kF5, std::nullopt, std::nullopt},
         {down(F5, 5000, none, fresh(T::Panel), 1), down(F5, 5500, none, repeat(T::Panel), 1),
          down(F5, 5530, none, std::nullopt, 0), down(F5, 5560, none, std::nullopt, 0), up(F5, 5600),
          down(F5, 5650, none, fresh(T::Panel), 1)}},
        {"repeat window: 1100 ms is still recent, 1101 ms is a fresh press",
         {kF5, std::nullopt, std::nullopt},
         {down(F5, 1000, none, fresh(T::Panel), 1), down(F5, 2100, none, repeat(T::Panel), 1),
          down(F5, 3201, none, fresh(T::Panel), 1), down(F5, 4302, none, fresh(T::Panel), 1)}},
        {"two presses with a release between both fire fresh",
         {kF5, std::nullopt, std::nullopt},
         {down(F5, 100, none, fresh(T::Panel), 1), up(F5, 150), down(F5, 300, none, fresh(T::Panel), 1)}},
        {"wrong modifiers: no event, the key counts as held",
         {kCtrlF5, std::nullopt, std::nullopt},
         {down(F5, 100, ctrl_shift, std::nullopt, 1), down(F5, 600, ctrl, repeat(T::Panel), 1), up(F5, 700),
          down(F5, 800, none, std::nullopt, 1), up(F5, 900), down(F5, 1000, ctrl, fresh(T::Panel), 1)}},
        {"same key, different modifiers in two slots",
         {kCtrlF5, kAltF5, std::nullopt},
         {down(F5, 100, ctrl, fresh(T::Panel), 1), up(F5, 150), down(F5, 200, alt, fresh(T::Depart), 1), up(F5, 250),
          down(F5, 300, none, std::nullopt, 1)}},
        // The higher slot tracks the press silently; once the lower one has gone
        // quiet its own first repeat is reported (a repeat only ever gives a debug line).
        {"same key twice: only the lower slot fires on a press",
         {std::nullopt, kCtrlF5, kCtrlF5},
         {down(F5, 100, ctrl, fresh(T::Depart), 1), down(F5, 400, ctrl, repeat(T::Depart), 1),
          down(F5, 430, ctrl, repeat(T::Arrive), 1), down(F5, 460, ctrl, std::nullopt, 0), up(F5, 500),
          down(F5, 3000, ctrl, fresh(T::Depart), 1)}},
        {"reassigning the slots while the key is held makes it count as released",
         {kF5, std::nullopt, std::nullopt},
         {down(F5, 100, none, fresh(T::Panel), 1), assign({kF5, std::nullopt, std::nullopt}),
          down(F5, 200, none, fresh(T::Panel), 1), down(F5, 300, none, repeat(T::Panel), 1),
          assign({std::nullopt, kF5, std::nullopt}), down(F5, 400, none, fresh(T::Depart), 1), assign({}),
          down(F5, 500, none, std::nullopt, 0)}},
        {"keys in no slot read no modifiers and change nothing",
         {kCtrlA, std::nullopt, std::nullopt},
         {down(F6, 100, ctrl, std::nullopt, 0), down(0xA2, 110, ctrl, std::nullopt, 0), up(0xA2, 120), other(A, 130),
          down(A, 140, ctrl, fresh(T::Panel), 1)}},
        {"other transitions leave the phase alone",
         {kF5, std::nullopt, std::nullopt},
         {down(F5, 100, none, fresh(T::Panel), 1), other(F5, 150), down(F5, 200, none, repeat(T::Panel), 1)}},
        {"a clock behind the last key-down counts as no time passed",
         {kF5, std::nullopt, std::nullopt},
         {down(F5, 5000, none, fresh(T::Panel), 1), down(F5, 4000, none, repeat(T::Panel), 1)}},
    };
}

TEST(HookStep, Scenarios) {
    for (const auto& sc : scenarios()) {
        SCOPED_TRACE(sc.name);
        // Each scenario starts from its own state and reader, so no held key leaks into the next
        // one.
        HookState state;
        state.assign_slots(sc.slots);
        CountingReader reader;
        for (std::size_t n = 0; n < sc.steps.size(); ++n) {
            const auto& st = sc.steps[n];
            SCOPED_TRACE("step " + std::to_string(n));
            if (st.assign) {
                state.assign_slots(*st.assign);
                continue;
            }
            // The modifiers have to be in place before the step, as hook_step may read them during
            // the call.
            reader.now = st.held;
            // The counter runs on through the scenario, so the step's own reads are the
            // difference.
            int before = reader.reads;
            auto got = hook_step(state, KeyMessage{st.transition, st.vk}, st.at_ms, reader);
            EXPECT_EQ(got, st.expect);
            EXPECT_EQ(reader.reads - before, st.expect_reads);
        }
    }
}

TEST(HookStep, KeyOfNoSlotKeepsEveryKeyState) {
    HookState state;
    // Two slots are filled and F6 is in neither.
    state.assign_slots({kF5, kCtrlA, std::nullopt});
    CountingReader reader;
    (void)hook_step(state, {KeyTransition::Down, F5}, 100, reader);
    // A copy, taken after F5 went down, to compare with once the F6 messages have passed.
    const auto before = state.keys;
    (void)hook_step(state, {KeyTransition::Down, F6}, 900, reader);
    (void)hook_step(state, {KeyTransition::Up, F6}, 950, reader);
    for (std::size_t i = 0; i < kTriggerCount; ++i) {
        EXPECT_EQ(state.keys[i].last_down_ms, before[i].last_down_ms);
        EXPECT_EQ(state.keys[i].phase, before[i].phase);
    }
    // Guards the comparison above: had the F5 press left no trace, the states would match for the
    // wrong reason.
    EXPECT_EQ(state.keys[0].phase, KeyPhase::Held);
}

TEST(HookStep, AssigningKeepsTimesAndReleasesEveryKey) {
    HookState state;
    // With F5 in all three slots a single press stamps 700 into every key state, although one slot
    // at most reports it.
    state.assign_slots({kF5, kF5, kF5});
    CountingReader reader;
    (void)hook_step(state, {KeyTransition::Down, F5}, 700, reader);
    state.assign_slots({kF5, std::nullopt, std::nullopt});
    // Slots that are now empty are checked too: assigning resets the phase for all of them but
    // leaves the time of the last key-down.
    for (const auto& k : state.keys) {
        EXPECT_EQ(k.phase, KeyPhase::Released);
        EXPECT_EQ(k.last_down_ms, 700u);
    }
}

TEST(TriggerNames, InTriggerOrder) {
    // These lower-case names are compared exactly, so changing the spelling of one breaks this
    // test.
    EXPECT_EQ(trigger_name(Trigger::Panel), "panel");
    EXPECT_EQ(trigger_name(Trigger::Depart), "depart");
    EXPECT_EQ(trigger_name(Trigger::Arrive), "arrive");
}

}  // namespace
}  // namespace hol_vane_lib::input_hook
