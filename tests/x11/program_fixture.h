#pragma once
// The real program in a child process of the test, with private folders and
// its standard output (where every log line also goes) collected.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/x11/desktop_fixture.h"

namespace program_test {

using desktop_test::pump_until;

inline std::filesystem::path program_path() {
    // The tests live in <build>/tests, the program in <build>.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "holvane";
}

// The program in a child process of its own, with private folders and its
// standard output collected.
class Program {
public:
    explicit Program(const std::string& name, const std::vector<std::pair<std::string, std::string>>& env = {},
                     const std::filesystem::path& exe_path = program_path())
        : root_("hv-" + name) {
        const auto& root = root_.path();
        for (const char* d : {"config", "data", "run"}) std::filesystem::create_directories(root / d);
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        const std::string exe = exe_path.string();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
            setenv("NO_AT_BRIDGE", "1", 1);
            for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }

    bool started() const { return pid_ > 0; }
    const std::string& output() {
        read_more();
        return output_;
    }

    bool wait_for(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return pump_until([&] { return output().find(text) != std::string::npos; }, limit);
    }

    // The exit status, or none when it has not ended within the limit.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        std::optional<int> code;
        pump_until(
            [&] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
                pid_ = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit);
        read_more();
        return code;
    }

private:
    void read_more() {
        char buf[4096];
        ssize_t n;
        while (fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<std::size_t>(n));
    }

    // Its folders go once the child is ended.
    test_support::TempDir root_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
};

}  // namespace program_test
