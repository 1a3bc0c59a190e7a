#pragma once
// Test and benchmark helper: a program run in a child process (an X server, a
// window manager), ended with SIGTERM when the owner goes. The child also gets
// SIGTERM when the thread that started it dies, so a test that is killed
// leaves no server or window manager behind; start children from the thread
// that outlives them (the test's main thread).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace holvane_test {

class ChildProcess {
public:
    enum class Output { Silent, Inherit };

    ChildProcess() = default;
    explicit ChildProcess(std::vector<std::string> argv, Output output = Output::Silent) {
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The parent may have died before the line above took effect.
            if (getppid() != parent) _exit(1);
            if (output == Output::Silent) {
                int null_fd = open("/dev/null", O_RDWR);
                dup2(null_fd, 1);
                dup2(null_fd, 2);
            }
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        if (this != &other) {
            stop();
            pid_ = other.pid_;
            other.pid_ = -1;
        }
        return *this;
    }

    // Ends the child and waits for it; nothing when it has ended already.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // True once the child has ended on its own (it is then reaped) or was never started.
    bool ended() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace holvane_test
