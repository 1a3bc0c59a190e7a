#include "src/input_hook/state.h"

#include <atomic>
#include <chrono>
#include <limits>

namespace hol_vane_lib::input_hook {

namespace {

constexpr std::array<std::string_view, kTriggerCount> kTriggerNames{"panel", "depart", "arrive"};

// Set by the first key event of the process, under the table's lock.
std::optional<std::chrono::steady_clock::time_point> g_hook_start;

std::atomic<bool> g_sender_published{false};
std::mutex g_sender_mu;
std::optional<Sender<TriggerEvent>> g_trigger_sender;

std::uint64_t hook_now_ms_locked() {
    auto now = std::chrono::steady_clock::now();
    if (!g_hook_start) g_hook_start = now;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *g_hook_start).count();
    if (elapsed < 0) return 0;
    return static_cast<std::uint64_t>(elapsed);
}

bool exact(const Hotkey& key, const Modifiers& m) {
    return key.ctrl == m.ctrl && key.alt == m.alt && key.shift == m.shift;
}

}  // namespace

std::string_view trigger_name(Trigger trigger) { return kTriggerNames.at(static_cast<std::size_t>(trigger)); }

void HookState::assign_slots(const Slots& new_slots) {
    slots = new_slots;
    for (auto& k : keys) k.phase = KeyPhase::Released;
}

void HookState::clear_slots() { assign_slots(Slots{}); }

std::optional<TriggerEvent> hook_step(HookState& state, const KeyMessage& message, std::uint64_t now_ms,
                                      ModifierReader& modifiers) {
    if (message.transition == KeyTransition::Up) {
        for (std::size_t i = 0; i < kTriggerCount; ++i)
            if (state.slots[i] && state.slots[i]->vk == message.vk) state.keys[i].phase = KeyPhase::Released;
        return std::nullopt;
    }
    if (message.transition != KeyTransition::Down) return std::nullopt;

    std::optional<TriggerEvent> event;
    std::optional<Modifiers> down;
    for (std::size_t i = 0; i < kTriggerCount; ++i) {
        const auto& slot = state.slots[i];
        if (!slot || slot->vk != message.vk) continue;
        auto& key = state.keys[i];
        const std::uint64_t since = now_ms >= key.last_down_ms ? now_ms - key.last_down_ms : 0;
        const bool recent = key.phase != KeyPhase::Released && since < kRepeatWindowMs;
        if (event) {
            if (!recent) key.phase = KeyPhase::Held;
        } else if (recent && key.phase == KeyPhase::RepeatReported) {
            // later auto-repeats stay silent until the key is released
        } else {
            if (!down) down = modifiers.read();
            if (exact(*slot, *down)) {
                event = TriggerEvent{recent, static_cast<Trigger>(i)};
                key.phase = recent ? KeyPhase::RepeatReported : KeyPhase::Held;
            } else {
                key.phase = KeyPhase::Held;
            }
        }
        key.last_down_ms = now_ms;
    }
    return event;
}

SharedHookState& hook_state() {
    static SharedHookState shared;
    return shared;
}

void assign_hook_slots(const Slots& slots) {
    auto& shared = hook_state();
    std::lock_guard lock(shared.mu);
    shared.state.assign_slots(slots);
}

void clear_hook_slots() {
    auto& shared = hook_state();
    std::lock_guard lock(shared.mu);
    shared.state.clear_slots();
}

bool set_trigger_sender(Sender<TriggerEvent> sender) {
    std::lock_guard lock(g_sender_mu);
    if (g_trigger_sender) return false;
    g_trigger_sender.emplace(std::move(sender));
    g_sender_published.store(true, std::memory_order_release);
    return true;
}

bool trigger_sender_is_set() { return g_sender_published.load(std::memory_order_acquire); }

void keyboard_hook_proc(const KeyMessage& message, ModifierReader& modifiers) {
    std::optional<TriggerEvent> event;
    {
        auto& shared = hook_state();
        std::lock_guard lock(shared.mu);
        event = hook_step(shared.state, message, hook_now_ms_locked(), modifiers);
    }
    // The sender is never replaced once published, so it is read without its lock.
    if (event && g_sender_published.load(std::memory_order_acquire)) (void)g_trigger_sender->send(*event);
}

}  // namespace hol_vane_lib::input_hook
