#pragma once
// Inside platform/ only: owning X connections and scoped error traps.
#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "base/result.h"

namespace platform::x11 {

struct DisplayCloser {
    void operator()(Display* d) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens a connection of our own (XOpenDisplay(nullptr)), with the process's
// error handlers in place and an I/O failure that marks the connection lost
// instead of ending the process.
[[nodiscard]] base::Result<DisplayPtr> open_display();

// True once the server connection of a display opened by open_display() broke.
[[nodiscard]] bool connection_lost(Display* d);

// "BadWindow (invalid Window parameter) (3)": the server's error text and code.
[[nodiscard]] std::string error_code_text(Display* d, int code);

// True for a window manager's frame: some managers (fluxbox) make their
// frames override-redirect, like a menu or an overlay; a frame is told from
// those by the client window inside it, which carries WM_STATE (`wm_state`).
// Looks `depth` levels down. Errors are the caller's to trap.
[[nodiscard]] bool holds_client(Display* d, Window w, Atom wm_state, int depth = 3);

// While alive, X errors that this thread causes on `d` are recorded here
// instead of being reported. Traps nest; the innermost one records.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* d);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Flushes the requests made so far (XSync) and answers the first error
    // they caused, 0 when none.
    [[nodiscard]] int sync_and_check();
    // The first error's text with its code, empty when none was seen.
    [[nodiscard]] std::string error_text() const;

    // Used by the process's error handler.
    Display* display() const { return display_; }
    ErrorTrap* outer() const { return outer_; }
    void record(int code);

private:
    Display* display_;
    ErrorTrap* outer_;
    int code_ = 0;
};

}  // namespace platform::x11
