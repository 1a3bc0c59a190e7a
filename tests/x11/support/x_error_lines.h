#pragma once
// Test helper: the lines the process's X error reporter gives, from any
// thread, kept for the test to read.
#include <mutex>
#include <string>
#include <vector>

#include "platform/x11_init.h"

namespace holvane_test {

class XErrorLines {
public:
    // Makes this the process's reporter.
    static void install() {
        platform::set_x_error_reporter([](const std::string& line) {
            std::lock_guard lock(state().mu);
            state().lines.push_back(line);
        });
    }
    static void clear() {
        std::lock_guard lock(state().mu);
        state().lines.clear();
    }
    static std::vector<std::string> lines() {
        std::lock_guard lock(state().mu);
        return state().lines;
    }

private:
    struct State {
        std::mutex mu;
        std::vector<std::string> lines;
    };
    static State& state() {
        static State s;
        return s;
    }
};

}  // namespace holvane_test
