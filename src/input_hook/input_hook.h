#pragma once
// Global trigger keys: the set_trigger_keys command, the hook thread and the
// forwarder that raises input://trigger in the page.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/app.h"
#include "host/json.h"
#include "src/input_hook/hotkey.h"
#include "src/input_hook/state.h"
#include "src/input_hook/sys.h"

namespace hol_vane_lib::input_hook {

// The running hook thread, or none. Locked by set_trigger_keys for its whole run,
// always before the hook table's own lock.
struct HookController {
    std::mutex mu;
    std::optional<HookThread> thread;
};

// The payload of input://trigger.
struct TriggerPayload {
    std::string name;  // "panel", "depart" or "arrive"
};
[[nodiscard]] host::Json serialize_trigger_payload(const TriggerPayload& payload);

// Hands an event to the page; the error is the shell's text.
using TriggerEmitter = std::function<base::Result<void>(const std::string& event, const host::Json& payload)>;

// "panel=Ctrl+F5" with the key text trimmed, or "panel=-" for an empty slot.
[[nodiscard]] std::string describe_trigger_slot(Trigger trigger, const std::optional<Hotkey>& slot,
                                                std::string_view text);

// The body of the thread "input-trigger": logs every event and raises
// input://trigger for each fresh press, until the channel closes.
void forward_triggers(Receiver<TriggerEvent> events, const TriggerEmitter& emit);

// How long set_trigger_keys waits for a new hook thread to report.
inline constexpr std::chrono::milliseconds kHookReadyLimit{5000};

// Body of the page command: three entries in trigger order (null or the Russian
// reason a key was rejected), or an error text when the hook cannot be installed.
[[nodiscard]] base::Result<host::Json> set_trigger_keys(host::App& app, HookController& controller,
                                                        const std::string& panel, const std::string& depart,
                                                        const std::string& arrive);

// The same over any emitter. The forwarder started by the first call that
// assigns a key keeps that call's emitter for the rest of the process.
[[nodiscard]] base::Result<host::Json> set_trigger_keys(const TriggerEmitter& emit, HookController& controller,
                                                        const std::string& panel, const std::string& depart,
                                                        const std::string& arrive,
                                                        std::chrono::milliseconds ready_limit = kHookReadyLimit);

}  // namespace hol_vane_lib::input_hook
