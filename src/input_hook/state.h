#pragma once
// The hook's table of the three trigger keys with their repeat state, and the
// hook procedure that turns matching key-downs into trigger events.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "src/input_hook/channel.h"
#include "src/input_hook/hotkey.h"

namespace hol_vane_lib::input_hook {

// The trigger keys in their fixed order: slots, answers and names.
enum class Trigger : std::size_t { Panel = 0, Depart = 1, Arrive = 2 };
inline constexpr std::size_t kTriggerCount = 3;
inline constexpr std::array<Trigger, kTriggerCount> kTriggers{Trigger::Panel, Trigger::Depart, Trigger::Arrive};

// "panel", "depart", "arrive".
[[nodiscard]] std::string_view trigger_name(Trigger trigger);

enum class KeyPhase {
    Released,        // not held: never pressed, released, or reset when the slots changed
    Held,            // the last matching key-down raised an event or had other modifiers
    RepeatReported,  // held, and its first auto-repeat has been reported
};

struct KeyState {
    std::uint64_t last_down_ms = 0;  // last matching key-down, ms since the hook's clock started
    KeyPhase phase = KeyPhase::Released;
};

using Slots = std::array<std::optional<Hotkey>, kTriggerCount>;

struct HookState {
    Slots slots;  // empty: the trigger has no key
    std::array<KeyState, kTriggerCount> keys;

    // Stores the slots; every key counts as released again (times are kept).
    void assign_slots(const Slots& new_slots);
    void clear_slots();
};

struct TriggerEvent {
    bool repeat = false;
    Trigger trigger = Trigger::Panel;

    friend bool operator==(const TriggerEvent&, const TriggerEvent&) = default;
};

enum class KeyTransition { Down, Up, Other };

struct KeyMessage {
    KeyTransition transition = KeyTransition::Other;
    std::uint32_t vk = 0;  // virtual-key code
};

struct Modifiers {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};

// Where the hook procedure reads the Ctrl, Alt and Shift state from (either the
// left or the right key counts).
class ModifierReader {
public:
    virtual ~ModifierReader() = default;
    virtual Modifiers read() = 0;
};

// A key-down less than this many ms after the previous one of a held key is a repeat.
inline constexpr std::uint64_t kRepeatWindowMs = 1101;

// One key event applied to the table: at most one event, the lowest matching
// trigger winning. The modifiers are read at most once, and only for a key-down
// of an assigned key that may fire.
[[nodiscard]] std::optional<TriggerEvent> hook_step(HookState& state, const KeyMessage& message, std::uint64_t now_ms,
                                                    ModifierReader& modifiers);

// The one table of the process and its lock; the lock is taken after the
// controller's, never the other way round.
struct SharedHookState {
    std::mutex mu;
    HookState state;
};
[[nodiscard]] SharedHookState& hook_state();

// Under the table's lock.
void assign_hook_slots(const Slots& slots);
void clear_hook_slots();

// The sending end of the trigger channel: set once, never replaced. Answers
// false when it was already set.
bool set_trigger_sender(Sender<TriggerEvent> sender);
[[nodiscard]] bool trigger_sender_is_set();

// The hook procedure: applies one key event to the process's table under its
// lock and, after releasing it, sends any event to the trigger channel. Never
// logs and never holds a key back from the focused window.
void keyboard_hook_proc(const KeyMessage& message, ModifierReader& modifiers);

}  // namespace hol_vane_lib::input_hook
