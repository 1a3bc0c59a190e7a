#pragma once
// Test and benchmark helper: an Xvfb of our own on the first free display from
// 71 on, unless DISPLAY is already set. Ends the server when destroyed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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
            pid_ = fork();
            if (pid_ == 0) {
                execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                       "-noreset", static_cast<char*>(nullptr));
                _exit(127);
            }
            for (int i = 0; i < 100; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (stat(sock.c_str(), &st) == 0) {
                    // The socket appears a moment before the server accepts.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    setenv("DISPLAY", display.c_str(), 1);
                    return true;
                }
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {  // lost a race for that number
                    pid_ = -1;
                    break;
                }
            }
            stop();
        }
        return false;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    ~XvfbProcess() { stop(); }

private:
    pid_t pid_ = -1;
};

}  // namespace holvane_test
