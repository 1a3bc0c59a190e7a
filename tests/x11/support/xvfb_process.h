#pragma once
// Test and benchmark helper: an Xvfb of our own on the first free display from
// 71 on, unless DISPLAY is already set. Ends the server when destroyed.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/x11/support/child_process.h"

namespace holvane_test {

class XvfbProcess {
public:
    // False when no server could be started (DISPLAY then stays unset).
    bool start() {
        if (const char* d = std::getenv("DISPLAY"); d && *d) return true;
        for (int n = 71; n < 99; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            struct stat st {};
            if (stat(lock.c_str(), &st) == 0 || stat(sock.c_str(), &st) == 0) continue;
            const std::string display = ":" + std::to_string(n);
            server_ = ChildProcess({"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                   ChildProcess::Output::Inherit);
            for (int i = 0; i < 100; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (stat(sock.c_str(), &st) == 0) {
                    // The socket appears a moment before the server accepts.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    setenv("DISPLAY", display.c_str(), 1);
                    return true;
                }
                if (server_.ended()) break;  // lost a race for that number
            }
            server_.stop();
        }
        return false;
    }

    void stop() { server_.stop(); }

private:
    ChildProcess server_;
};

}  // namespace holvane_test
