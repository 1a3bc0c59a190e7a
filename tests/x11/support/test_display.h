#pragma once
// Test helper: the test's own connection to the X server. A shared server
// resets when its last client leaves and may refuse a connection meanwhile,
// so the open is retried for a moment. Include after gtest (X macros).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

#include "platform/x11_init.h"

namespace holvane_test {

inline Display* open_test_display() {
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (Display* d = XOpenDisplay(nullptr)) return d;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

// A suite that holds one connection, d_, from its first test to its last:
// were it to close between tests, the server could reset in between. A
// suite with more to set up calls these from its own.
class SuiteDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::init_x11_threads();
        d_ = open_test_display();
    }
    static void TearDownTestSuite() {
        if (d_) XCloseDisplay(d_);
        d_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(d_, nullptr); }

    static inline Display* d_ = nullptr;
};

}  // namespace holvane_test
