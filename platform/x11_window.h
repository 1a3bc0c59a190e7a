#pragma once
// Top-level windows of the desktop: which one has the foreground, which
// process owns one, bringing one to the front, and the cursor over them.
// Window ids are the X11 ids; 0 means "no window".
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"

namespace platform {

using WindowId = unsigned long;

// What the cursor looks like and what lies under it.
struct CursorLook {
    bool has_image = false;           // the server has a cursor image at all
    bool visible = false;             // at least one pixel of that image is not fully transparent
    WindowId toplevel_under = 0;      // the top-level window under the cursor, 0 over the bare root
};

// One connection to the X server, used by one thread at a time.
class WindowSystem {
public:
    // Connects to the display named by DISPLAY.
    [[nodiscard]] static base::Result<std::unique_ptr<WindowSystem>> open();

    ~WindowSystem();
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    // The window that has the foreground: the window manager's active window,
    // or without a window manager the top-level window holding the input focus.
    [[nodiscard]] WindowId foreground_window();

    // The id of the process owning `window`, 0 when unknown or no window.
    [[nodiscard]] std::uint32_t window_process(WindowId window);

    // True when `window` exists on the server.
    [[nodiscard]] bool window_exists(WindowId window);

    // Asks for `window` to become the foreground window and waits up to `wait`
    // for it; true when it is the foreground window afterwards.
    [[nodiscard]] bool make_foreground(WindowId window, std::chrono::milliseconds wait);

    // The cursor's state; fails when the server gives no answer.
    [[nodiscard]] base::Result<CursorLook> cursor();

    // False once the server connection broke; the object is then of no use.
    [[nodiscard]] bool connected() const;

    // True when a window manager that follows the desktop hints is running.
    [[nodiscard]] bool has_window_manager();

    // The server's text for an X error code, with the code: "BadWindow (invalid Window parameter) (3)".
    [[nodiscard]] std::string error_text(int code);

    struct Impl;

private:
    explicit WindowSystem(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
