#include "src/input_hook/sys.h"

#include "host/log.h"
#include "platform/keyboard.h"
#include "platform/thread_priority.h"
#include "src/input_hook/state.h"
#include "src/panic.h"

namespace hol_vane_lib::input_hook {

namespace {

constexpr const char* kTarget = "hol_vane_lib::input_hook::sys";

class ListenerModifiers final : public ModifierReader {
public:
    explicit ListenerModifiers(platform::keyboard::KeyListener& listener) : listener_(listener) {}
    // Read once per key-down of an assigned key: the server's state, so a
    // modifier whose release was missed does not block every trigger.
    Modifiers read() override {
        auto m = listener_.read_modifiers();
        return Modifiers{m.ctrl, m.alt, m.shift};
    }

private:
    platform::keyboard::KeyListener& listener_;
};

}  // namespace

void run_hook_thread(Sender<ReadinessReport> ready, std::shared_ptr<platform::WakeFd> quit) {
    if (auto raised = platform::raise_thread_priority(); !raised)
        HV_WARN(kTarget, "[hook] cannot raise the priority of the hook thread: {}", raised.error());

    auto opened = platform::keyboard::KeyListener::open(std::move(quit));
    if (!opened) {
        (void)ready.send(opened.error());
        return;
    }
    auto& listener = *opened.value();
    (void)ready.send(HookReady{});
    // Release our end now: a starter still waiting must not be kept waiting by us.
    ready = Sender<ReadinessReport>();

    ListenerModifiers modifiers(listener);
    auto looped = listener.run([&](const platform::keyboard::KeyEvent& key) {
        keyboard_hook_proc(KeyMessage{key.down ? KeyTransition::Down : KeyTransition::Up, key.vk}, modifiers);
    });
    if (!looped) HV_ERROR(kTarget, "[hook] the message loop failed ({}), stopping", looped.error());

    if (auto closed = listener.close(); !closed) HV_WARN(kTarget, "[hook] {}", closed.error());
}

base::Result<HookThread> start_hook_thread(Sender<ReadinessReport> ready) {
    auto quit = platform::WakeFd::create();
    if (!quit) return base::error(quit.error());
    HookThread thread;
    thread.quit = quit.value();
    thread.status = std::make_shared<HookThreadStatus>();
    auto status = thread.status;
    auto wake = thread.quit;
    auto handle = spawn_named("input-hook", 0, [status, wake, ready = std::move(ready)]() mutable {
        struct MarkEnded {
            HookThreadStatus& s;
            ~MarkEnded() { s.ended.store(true); }
        } mark{*status};
        try {
            run_hook_thread(std::move(ready), wake);
        } catch (...) {
            status->panicked.store(true);
            throw;
        }
    });
    if (!handle) return base::error(handle.error());
    thread.handle = std::move(handle.value());
    return thread;
}

void join_hook_thread(HookThread& thread) {
    if (thread.handle.joinable()) thread.handle.join();
    if (thread.status && thread.status->panicked.load()) HV_ERROR(kTarget, "[hook] the hook thread panicked");
}

}  // namespace hol_vane_lib::input_hook
