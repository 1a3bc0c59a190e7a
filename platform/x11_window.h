#pragma once
// Top-level windows of the desktop: which one has the foreground, which
// process owns one, bringing one to the front, and the cursor over them.
// Window ids are the X11 ids; 0 means "no window".
#include <cstdint>
#include <memory>
#include <string>

#include "base/pass_key.h"
#include "base/result.h"

namespace platform {

using WindowId = unsigned long;

// What the cursor looks like and what lies under it.
struct CursorLook {
    bool has_image = false;       // the server has a cursor image at all
    bool visible = false;         // at least one pixel of that image is not fully transparent
    WindowId toplevel_under = 0;  // the top-level window under the cursor, 0 over the bare root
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
    // A top-level window that no window manager manages (override-redirect)
    // has the foreground while it holds the input focus, whatever the window
    // manager says: it cannot know of such a window.
    [[nodiscard]] WindowId foreground_window();

    // The id of the process owning `window`, 0 when unknown or no window.
    [[nodiscard]] std::uint32_t window_process(WindowId window);

    // True when `window` exists on the server.
    [[nodiscard]] bool window_exists(WindowId window);

    // The request that asks for a window to become the foreground window.
    // Named after the X requests they stand for.
    enum class ForegroundCall { net_active_window, set_input_focus };  // NOLINT(readability-identifier-naming)
    struct ForegroundRequest {
        ForegroundCall call;
        bool sent;  // false: the server refused the request itself (a window not viewable)
    };

    // Asks for `window` to become the foreground window and answers at once,
    // without waiting for the outcome. A window that a window manager
    // manages is asked of the manager (_NET_ACTIVE_WINDOW); without one, and
    // for a window that no manager manages, the input focus is set directly,
    // and the window raised unless `raise` is false.
    [[nodiscard]] ForegroundRequest request_foreground(WindowId window, bool raise = true);

    // True when the input focus is `window` or one of its descendants.
    [[nodiscard]] bool holds_input_focus(WindowId window);

    // True when some client holds the keyboard grabbed, so that the keys go to
    // it whatever window has the focus. Tried with a grab of our own that is
    // released at once; it is made on the focus window, so nobody sees a
    // focus change.
    [[nodiscard]] bool keyboard_grabbed();

    // The name of a request, for log lines: "_NET_ACTIVE_WINDOW" or "XSetInputFocus".
    [[nodiscard]] static const char* call_name(ForegroundCall call);

    // The cursor's state; fails when the server gives no answer.
    [[nodiscard]] base::Result<CursorLook> cursor();

    // False once the server connection broke; the object is then of no use.
    [[nodiscard]] bool connected() const;

    // True when a window manager that follows the desktop hints is running.
    [[nodiscard]] bool has_window_manager();

    // The server's text for an X error code, with the code: "BadWindow (invalid Window parameter) (3)".
    [[nodiscard]] std::string error_text(int code);

    struct Impl;

    WindowSystem(base::PassKey<WindowSystem>, std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
