// A thread of ours that the system cannot start: every failure text carries
// what the system said.
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "src/input_hook/input_hook.h"
#include "src/panic.h"

namespace {

// No new task for this user: the limit on processes counts threads too, and
// binds root only once it has given up root.
bool forbid_new_threads() {
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) return false;
    if (getuid() != 0) return true;
    constexpr uid_t kNobody = 65534;
    return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
           setresuid(kNobody, kNobody, kNobody) == 0;
}

// Runs `body` in a child process that may start no thread, and answers the
// lines it wrote.
template <class Body>
std::vector<std::string> lines_without_new_threads(
    Body body, const std::function<void()>& before = [] {}) {
    int out[2];
    if (pipe(out) != 0) return {"pipe failed"};
    pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        before();
        std::string text = forbid_new_threads() ? body() : "cannot forbid new threads: " + platform::error_text(errno);
        (void)!write(out[1], text.data(), text.size());
        _exit(0);
    }
    close(out[1]);
    std::string all;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return {"the child ended by signal " + std::to_string(WTERMSIG(status))};
    std::vector<std::string> lines;
    std::istringstream in(all);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(ThreadStart, TheSystemsErrorReachesTheFailureText) {
    auto lines = lines_without_new_threads([] {
        std::string text;
        auto plain = hol_vane_lib::spawn_named("input-hook", 0, [] {});
        text += (plain ? std::string("started") : plain.error()) + "\n";
        if (plain) plain.value().join();
        auto big = hol_vane_lib::spawn_named("build-config", 8 << 20, [] {});
        text += (big ? std::string("started") : big.error()) + "\n";
        if (big) big.value().join();
        hol_vane_lib::input_hook::HookController controller;
        auto set = hol_vane_lib::input_hook::set_trigger_keys(
            [](const std::string&, const host::Json&) { return base::success(); }, controller, "Ctrl+F9", "", "");
        text += (set ? std::string("installed") : set.error()) + "\n";
        return text;
    });
    const std::string why = platform::error_text(EAGAIN);
    const std::vector<std::string> expected = {why, why, "cannot start the trigger thread: " + why};
    EXPECT_EQ(lines, expected);
}

TEST(ThreadStart, TheHookThreadsFailureCarriesTheSystemsError) {
    static hol_vane_lib::input_hook::HookController controller;
    static const hol_vane_lib::input_hook::TriggerEmitter emit = [](const std::string&, const host::Json&) {
        return base::success();
    };
    auto lines = lines_without_new_threads(
        [] {
            auto set = hol_vane_lib::input_hook::set_trigger_keys(emit, controller, "Ctrl+F9", "", "");
            return (set ? std::string("installed") : set.error()) + "\n";
        },
        [] {
            // The trigger forwarder starts once per process: before the limit.
            // Without a display the hook itself fails, which is not the point here.
            unsetenv("DISPLAY");
            (void)hol_vane_lib::input_hook::set_trigger_keys(emit, controller, "Ctrl+F9", "", "");
        });
    const std::vector<std::string> expected = {"cannot start the hook thread: " + platform::error_text(EAGAIN)};
    EXPECT_EQ(lines, expected);
}

}  // namespace
