#pragma once
// Test helper: the X server for the tests of one executable (see xvfb_process.h).
#include <gtest/gtest.h>

#include "tests/x11/support/xvfb_process.h"

namespace holvane_test {

class OwnXvfb : public ::testing::Environment {
public:
    void SetUp() override {
        if (!server_.start()) FAIL() << "could not start Xvfb";
    }
    void TearDown() override { server_.stop(); }

private:
    XvfbProcess server_;
};

}  // namespace holvane_test
