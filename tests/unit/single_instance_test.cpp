// The single-instance socket: exactly one of several starts claims it, later
// starts hand their message over, and slow or silent clients never hold up
// the main loop that reads them.
#include "host/single_instance_socket.h"

#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "host/log.h"
#include "tests/unit/logging_test_support.h"

namespace {

namespace si = host::single_instance;
using namespace std::chrono_literals;
using logging_test::TempDir;

int connect_to(const std::filesystem::path& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A socket file whose process has ended: the name is taken, nobody listens.
void leave_stale_socket(const std::filesystem::path& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
}

TEST(SingleInstance, SlowAndSilentClientsDoNotHoldUpTheMainLoop) {
    logging_test::CaptureSink sink;
    host::log::set_max_level(host::log::Level::Debug);
    TempDir dir;
    const auto path = dir.path() / "instance.sock";
    auto first = si::claim(path, "unused");
    ASSERT_TRUE(std::holds_alternative<si::Running>(first));
    const int listen_fd = std::get<si::Running>(first).fd;

    std::vector<std::string> messages;
    si::serve(
        listen_fd, [&](std::string m) { messages.push_back(std::move(m)); }, 1500ms);

    // One client drips a byte every 900 ms, one connects and says nothing.
    std::atomic<bool> stop{false};
    std::atomic<bool> dripper_cut{false};
    std::thread dripper([&] {
        int fd = connect_to(path);
        ASSERT_GE(fd, 0);
        while (!stop.load()) {
            if (send(fd, "{", 1, MSG_NOSIGNAL) != 1) {
                dripper_cut.store(true);
                break;
            }
            std::this_thread::sleep_for(900ms);
        }
        close(fd);
    });
    int silent = connect_to(path);
    ASSERT_GE(silent, 0);

    // A real second start meanwhile: handed over at once.
    EXPECT_TRUE(std::holds_alternative<si::HandedOver>(si::claim(path, R"({"args":["b"],"cwd":"/"})")));

    // Other main-loop work: a tick every 20 ms, whose gaps must stay short.
    using Clock = std::chrono::steady_clock;
    struct Ticks {
        Clock::time_point last = Clock::now();
        Clock::duration longest{};
    } ticks;
    g_timeout_add(
        20,
        [](gpointer p) -> gboolean {
            auto* t = static_cast<Ticks*>(p);
            auto now = Clock::now();
            t->longest = std::max(t->longest, now - t->last);
            t->last = now;
            return G_SOURCE_CONTINUE;
        },
        &ticks);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(
        2600,
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    stop.store(true);

    // A blocking read would stall it for a second or more; a busy machine, far less.
    EXPECT_LT(ticks.longest, 500ms) << "the loop stalled for "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(ticks.longest).count()
                                    << " ms";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], R"({"args":["b"],"cwd":"/"})");

    // Both lingering clients were dropped at the deadline.
    char byte;
    EXPECT_EQ(recv(silent, &byte, 1, MSG_DONTWAIT), 0) << "the silent client's connection is closed";
    close(silent);
    dripper.join();
    EXPECT_TRUE(dripper_cut.load()) << "the dripping client was cut off";
    std::vector<std::string> warnings;
    for (const auto& r : sink.records())
        if (r.level == host::log::Level::Warn) warnings.push_back(r.message);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         "dropped a connection that did not finish its message within 1500 ms"),
              2)
        << ::testing::PrintToString(warnings);
}

// What one start made of the claim, as one byte: R running, H handed over,
// U unavailable.
char claim_in_child(const std::filesystem::path& path, int go, int report, int stop) {
    char b;
    (void)!read(go, &b, 1);  // released when the parent closes its end
    auto claimed = si::claim(path, "start");
    char outcome = std::holds_alternative<si::Running>(claimed)      ? 'R'
                   : std::holds_alternative<si::HandedOver>(claimed) ? 'H'
                                                                     : 'U';
    (void)!write(report, &outcome, 1);
    // The running one stays up, listening, until the round is over.
    if (outcome == 'R') (void)!read(stop, &b, 1);
    return outcome;
}

TEST(SingleInstance, OfTwoStartsReleasedTogetherExactlyOneRuns) {
    TempDir dir;
    const auto path = dir.path() / "instance.sock";
    for (int round = 0; round < 60; ++round) {
        std::filesystem::remove(path);
        // Every other round the two find the socket of an ended process.
        if (round % 2 == 1) leave_stale_socket(path);
        int go[2], report[2], stop[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(report), 0);
        ASSERT_EQ(pipe(stop), 0);
        pid_t children[2];
        for (auto& child : children) {
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                alarm(20);  // a hung start must not outlive the test
                close(go[1]);
                close(report[0]);
                close(stop[1]);
                claim_in_child(path, go[0], report[1], stop[0]);
                _exit(0);
            }
        }
        close(go[0]);
        close(report[1]);
        close(stop[0]);
        close(go[1]);  // both go at once

        std::string outcomes;
        pollfd p{report[0], POLLIN, 0};
        while (outcomes.size() < 2 && poll(&p, 1, 10000) == 1) {
            char b;
            if (read(report[0], &b, 1) != 1) break;
            outcomes.push_back(b);
        }
        close(stop[1]);
        close(report[0]);
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        std::sort(outcomes.begin(), outcomes.end());
        ASSERT_EQ(outcomes, "HR") << "round " << round;
    }
}

TEST(SingleInstance, APathTooLongForASocketIsNoClaim) {
    const std::filesystem::path path = "/tmp/" + std::string(120, 'x') + "/instance.sock";
    auto claimed = si::claim(path, "m");
    ASSERT_TRUE(std::holds_alternative<si::Unavailable>(claimed));
    EXPECT_EQ(std::get<si::Unavailable>(claimed).why, "socket path too long, running without it: " + path.string());
}

}  // namespace
