#pragma once
// Test helper: the test's own connection to the X server. A shared server
// resets when its last client leaves and may refuse a connection meanwhile,
// so the open is retried for a moment. Include after gtest (X macros).
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace holvane_test {

inline Display* open_test_display() {
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (Display* d = XOpenDisplay(nullptr)) return d;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

}  // namespace holvane_test
