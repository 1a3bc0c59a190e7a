#pragma once
// The thread "input-hook": listens to the whole desktop's keyboard and feeds
// every key event to the hook procedure until it is asked to quit.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "base/result.h"
#include "platform/wake_fd.h"
#include "src/input_hook/channel.h"

namespace hol_vane_lib::input_hook {

// The listener is in place: a quit posted from now on cannot be lost.
struct HookReady {};
// Sent once by the hook thread: ready, or the text of what failed.
using ReadinessReport = std::variant<HookReady, std::string>;

struct HookThreadStatus {
    std::atomic<bool> ended{false};
    std::atomic<bool> panicked{false};
};

struct HookThread {
    HookThread() = default;
    HookThread(HookThread&&) noexcept = default;
    HookThread& operator=(HookThread&& other) noexcept {
        release();
        handle = std::move(other.handle);
        quit = std::move(other.quit);
        status = std::move(other.status);
        return *this;
    }
    // Dropping a thread that was never joined leaves it running: nothing
    // stops the hook thread at process end, it ends with the process.
    ~HookThread() { release(); }

    std::thread handle;
    std::shared_ptr<platform::WakeFd> quit;  // posting to it ends the thread's loop
    std::shared_ptr<HookThreadStatus> status;

    [[nodiscard]] bool ended() const { return status->ended.load(); }
    // The system's error text when the quit cannot be posted.
    [[nodiscard]] base::Result<void> post_quit() const { return quit->post(); }

private:
    void release() {
        if (handle.joinable()) handle.detach();
    }
};

// The body of "input-hook". Returns when a quit is posted to `quit`, when the
// listener cannot be set up (reported), or when its loop fails.
void run_hook_thread(Sender<ReadinessReport> ready, std::shared_ptr<platform::WakeFd> quit);

// Starts "input-hook" running run_hook_thread with a fresh wake-up descriptor;
// the error is the system's text.
[[nodiscard]] base::Result<HookThread> start_hook_thread(Sender<ReadinessReport> ready);

// Waits until the thread has ended; logs when it ended through a panic.
void join_hook_thread(HookThread& thread);

}  // namespace hol_vane_lib::input_hook
