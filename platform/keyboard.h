#pragma once
// The desktop-wide keyboard listener: sees every key press and release while
// any window has the keyboard, and never keeps a key from that window.
#include <cstdint>
#include <functional>
#include <memory>

#include "base/pass_key.h"
#include "base/result.h"
#include "platform/wake_fd.h"

namespace platform::keyboard {

struct KeyEvent {
    bool down = false;
    std::uint32_t vk = 0;  // virtual key (platform/vk_codes.h), 0 when the key has none
};

struct ModifierKeys {
    bool ctrl = false;  // either the left or the right key
    bool alt = false;
    bool shift = false;
};

// For one thread at a time: the hook thread opens it, runs it and closes it.
class KeyListener {
public:
    // Opens a connection of its own and starts listening to the whole
    // keyboard. The error names the call that failed.
    [[nodiscard]] static base::Result<std::unique_ptr<KeyListener>> open(std::shared_ptr<WakeFd> quit);
    ~KeyListener();
    KeyListener(const KeyListener&) = delete;
    KeyListener& operator=(const KeyListener&) = delete;

    // Calls on_key for every key event, in order, until a quit is posted to the
    // wake-up descriptor (success) or the connection fails (the error).
    [[nodiscard]] base::Result<void> run(const std::function<void(const KeyEvent&)>& on_key);

    // The modifier keys held now, as the listener has seen them.
    [[nodiscard]] ModifierKeys modifiers() const;

    // The same after asking the server for the keys it holds down (one round
    // trip), so a release the listener never saw (the desktop switched to a
    // text console meanwhile) no longer counts. On the thread that runs the
    // listener, from inside on_key.
    [[nodiscard]] ModifierKeys read_modifiers();

    // Stops listening; the error names the call that failed. The destructor
    // does the same, silently.
    [[nodiscard]] base::Result<void> close();

    struct Impl;

    KeyListener(base::PassKey<KeyListener>, std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::keyboard
