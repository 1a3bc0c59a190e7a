#include "src/input_hook/input_hook.h"

#include <array>
#include <variant>

#include <fmt/format.h>

#include "host/log.h"
#include "src/panic.h"

namespace hol_vane_lib::input_hook {

namespace {

constexpr const char* kTarget = "hol_vane_lib::input_hook";
constexpr const char* kTriggerEvent = "input://trigger";

// Stops and forgets the controller's thread, if any.
void remove_old_hook(HookController& controller) {
    if (controller.thread && controller.thread->ended())
        HV_WARN(kTarget, "[hook] the hook thread had ended on its own");
    std::optional<HookThread> old;
    old.swap(controller.thread);
    if (!old) return;
    auto posted = old->ended() ? base::success() : old->post_quit();
    if (posted) {
        join_hook_thread(*old);
        HV_INFO(kTarget, "[hook] keyboard hook removed");
        return;
    }
    HV_ERROR(kTarget, "[hook] cannot remove the keyboard hook: {}", "cannot stop the hook thread: " + posted.error());
    if (old->ended())
        join_hook_thread(*old);
    else
        old->handle.detach();  // left to run on; it may still hold its listener
}

// Starts the forwarder once per process; later calls find the sender set.
base::Result<void> ensure_forwarder(const TriggerEmitter& emit) {
    if (trigger_sender_is_set()) return base::success();
    auto [sender, receiver] = make_channel<TriggerEvent>();
    // The thread body must be copyable; the receiver is not.
    auto shared_receiver = std::make_shared<Receiver<TriggerEvent>>(std::move(receiver));
    auto thread = spawn_named("input-trigger", 0,
                              [shared_receiver, emit] { forward_triggers(std::move(*shared_receiver), emit); });
    if (!thread) return base::error("cannot start the trigger thread: " + thread.error());
    thread.value().detach();
    (void)set_trigger_sender(std::move(sender));
    return base::success();
}

// Starts a new hook thread and waits for its report, at most `limit`: a thread
// that never reports must not freeze the window's event loop.
base::Result<HookThread> install_hook(std::chrono::milliseconds limit) {
    auto [ready_tx, ready_rx] = make_channel<ReadinessReport>();
    auto started = start_hook_thread(std::move(ready_tx));
    if (!started) return base::error("cannot start the hook thread: " + started.error());
    HookThread thread = std::move(started.value());

    std::optional<ReadinessReport> report;
    switch (ready_rx.recv_for(limit, report)) {
        case RecvStatus::Value:
            if (std::holds_alternative<HookReady>(*report)) return thread;
            if (thread.handle.joinable()) thread.handle.join();
            return base::error(std::get<std::string>(*report));
        case RecvStatus::Closed:
            if (thread.handle.joinable()) thread.handle.join();
            return base::error("the hook thread ended before the hook was installed");
        case RecvStatus::TimedOut: break;
    }
    // Ask it to stop once it gets that far, and leave it: joining could hang too.
    (void)thread.post_quit();
    thread.handle.detach();
    return base::error(fmt::format("the hook thread did not report within {} ms", limit.count()));
}

}  // namespace

host::Json serialize_trigger_payload(const TriggerPayload& payload) { return host::Json{{"name", payload.name}}; }

std::string describe_trigger_slot(Trigger trigger, const std::optional<Hotkey>& slot, std::string_view text) {
    return fmt::format("{}={}", trigger_name(trigger), slot ? trim_white_space(text) : std::string_view("-"));
}

void forward_triggers(Receiver<TriggerEvent> events, const TriggerEmitter& emit) {
    while (auto event = events.recv()) {
        const std::string name(trigger_name(event->trigger));
        if (event->repeat) {
            HV_DEBUG(kTarget, "[hook] trigger {}: key-down discarded as a repeat", name);
            continue;
        }
        HV_INFO(kTarget, "[hook] trigger fired: {}", name);
        if (auto sent = emit(kTriggerEvent, serialize_trigger_payload(TriggerPayload{name})); !sent)
            HV_ERROR(kTarget, "[hook] cannot emit {}: {}", kTriggerEvent, sent.error());
    }
}

base::Result<host::Json> set_trigger_keys(host::App& app, HookController& controller, const std::string& panel,
                                          const std::string& depart, const std::string& arrive) {
    // App::emit is safe from any thread and delivers on the main thread; it never fails here.
    TriggerEmitter emit = [&app](const std::string& event, const host::Json& payload) -> base::Result<void> {
        app.emit(event, payload);
        return base::success();
    };
    return set_trigger_keys(emit, controller, panel, depart, arrive);
}

base::Result<host::Json> set_trigger_keys(const TriggerEmitter& emit, HookController& controller,
                                          const std::string& panel, const std::string& depart,
                                          const std::string& arrive, std::chrono::milliseconds ready_limit) {
    const std::array<const std::string*, kTriggerCount> texts{&panel, &depart, &arrive};
    Slots slots;
    std::array<std::optional<std::string>, kTriggerCount> reasons;
    for (std::size_t i = 0; i < kTriggerCount; ++i) {
        if (trim_white_space(*texts[i]).empty()) continue;
        auto parsed = parse_hotkey(*texts[i]);
        if (auto* key = std::get_if<Hotkey>(&parsed))
            slots[i] = *key;
        else
            reasons[i] = std::get<std::string>(std::move(parsed));
    }
    for (std::size_t i = 0; i < kTriggerCount; ++i)
        if (reasons[i]) HV_WARN(kTarget, "[hook] key for {} rejected: {}", trigger_name(kTriggers[i]), *reasons[i]);

    bool any = false;
    for (const auto& s : slots) any = any || s.has_value();
    if (any) {
        std::array<std::string, kTriggerCount> parts;
        for (std::size_t i = 0; i < kTriggerCount; ++i)
            parts[i] = describe_trigger_slot(kTriggers[i], slots[i], *texts[i]);
        HV_INFO(kTarget, "[hook] trigger keys assigned: {}", fmt::join(parts, ", "));
    } else {
        HV_INFO(kTarget, "[hook] no trigger keys assigned");
    }

    host::Json entries = host::Json::array();
    for (const auto& r : reasons) entries.push_back(r ? host::Json(*r) : host::Json(nullptr));

    std::lock_guard lock(controller.mu);
    // The old hook, while it still runs, already matches the new keys.
    assign_hook_slots(slots);
    remove_old_hook(controller);
    if (!any) return entries;

    auto fail = [](const std::string& text) -> base::Result<host::Json> {
        HV_ERROR(kTarget, "[hook] cannot install the keyboard hook: {}", text);
        clear_hook_slots();
        return base::error(text);
    };
    if (auto forwarder = ensure_forwarder(emit); !forwarder) return fail(forwarder.error());
    auto installed = install_hook(ready_limit);
    if (!installed) return fail(installed.error());
    controller.thread.emplace(std::move(installed.value()));
    HV_INFO(kTarget, "[hook] keyboard hook installed");
    return entries;
}

}  // namespace hol_vane_lib::input_hook
