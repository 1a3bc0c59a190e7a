#pragma once
// Taking the keyboard from the game and giving it back.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "base/result.h"
#include "host/app.h"
#include "platform/gdk_window.h"
#include "platform/x11_window.h"

namespace hol_vane_lib::focus {

// The window that had the foreground when the page last asked to remember it (0 = none).
struct ForegroundState {
    std::atomic<unsigned long> hwnd{0};
};

// Receives the answer of a foreground command that may have to wait for
// the window manager; called on the main loop, at once or within
// kForegroundWait, while the loop goes on with other work meanwhile.
using Answer = std::function<void(bool)>;

void remember_foreground(ForegroundState& state, bool quiet);
void take_foreground(host::App& app, Answer answer);
void restore_foreground(ForegroundState& state, Answer answer);
bool panel_is_foreground(host::App& app);

// The calling window's native handle: 0 while it is not realised yet, or the
// shell's error text when it cannot be had.
using WindowHandleSource = std::function<base::Result<unsigned long>()>;

// The handle of the window `main` of `app`.
WindowHandleSource main_window_handle(host::App& app);

// How long a foreground request may take to show before it counts as
// refused, and how often the outcome is looked at meanwhile.
inline constexpr std::chrono::milliseconds kForegroundWait{200};
inline constexpr std::chrono::milliseconds kForegroundPoll{10};
// How long the window must keep the foreground once it has it before a take
// answers true.
inline constexpr std::chrono::milliseconds kForegroundHold{50};

// The same commands over a given desktop connection and process id, so they
// can run without the whole shell.
struct Desktop {
    platform::WindowSystem& windows;
    std::uint32_t own_pid;
    // Whether this program's toolkit holds the keyboard grabbed itself.
    bool (*toolkit_grab)() = platform::toolkit_keyboard_grabbed;
};
void remember_foreground(Desktop desktop, ForegroundState& state, bool quiet);
// The answer counts only a window that really receives the keys: holding the
// input focus, with no other client holding the keyboard grabbed.
void take_foreground(Desktop desktop, const WindowHandleSource& window, Answer answer);
void restore_foreground(Desktop desktop, ForegroundState& state, Answer answer);
bool panel_is_foreground(Desktop desktop, const WindowHandleSource& window);

// The main thread's desktop connection, opened on first use; null when the X
// server cannot be reached (the failure is logged once).
platform::WindowSystem* main_thread_windows();

}  // namespace hol_vane_lib::focus
