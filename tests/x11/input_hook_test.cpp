// set_trigger_keys, the hook thread and the trigger forwarder against a real X
// server, keys injected with XTest.
#include "src/input_hook/input_hook.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/log.h"
#include "platform/x11_init.h"
#include "tests/x11/support/own_xvfb.h"

// Last: the X headers define macros that clash with gtest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/x11/support/test_display.h"

namespace hol_vane_lib::input_hook {
namespace {

using namespace std::chrono_literals;

// What the code under test did, as seen from outside: the log sink and the emitter fill it while a
// test waits on it. `mu` guards all three vectors and is not recursive, so `lines_with` and
// `index_of`, which lock it themselves, cannot be called inside a `wait` predicate or while a test
// holds the lock; those places walk the vectors directly.
struct Recorder {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> lines;   // "LEVEL target|message"
    std::vector<host::Json> emitted;  // payloads of input://trigger
    std::vector<std::string> events;  // event names

    // Called in the middle of a test too, so that later counts and positions cover just the calls
    // made after it.
    void clear() {
        std::lock_guard lock(mu);
        lines.clear();
        emitted.clear();
        events.clear();
    }
    // The predicate runs with `mu` held and is tried before blocking, so something recorded before
    // the call counts as well. On a timeout the result is the predicate's last answer.
    template <class Pred>
    bool wait(Pred pred, std::chrono::milliseconds limit = 3s) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, limit, [&] { return pred(*this); });
    }
    std::vector<std::string> lines_with(const std::string& part) {
        std::lock_guard lock(mu);
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
    // Position of the first match, or -1. Tests that compare positions first assert that the
    // earlier one is >= 0, because -1 would pass as "before" any real line.
    long index_of(const std::string& part) {
        std::lock_guard lock(mu);
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(part) != std::string::npos) return static_cast<long>(i);
        return -1;
    }
};

Recorder& rec() {
    static Recorder r;
    return r;
}

// The forwarder keeps the emitter of the first call for the whole process, so
// every test hands in this one.
const TriggerEmitter& emitter() {
    // Captures nothing and reaches the recorder through `rec()`, so it stays valid from one test
    // to the next. Name and payload are pushed under one lock, which keeps `events[i]` and
    // `emitted[i]` a pair.
    static const TriggerEmitter e = [](const std::string& event, const host::Json& payload) -> base::Result<void> {
        auto& r = rec();
        std::lock_guard lock(r.mu);
        r.events.push_back(event);
        r.emitted.push_back(payload);
        r.cv.notify_all();
        return base::success();
    };
    return e;
}

// Linux lists each thread of the process as a directory under /proc/self/task, with its name in
// `comm`. A thread that ends between the listing and the read gives an empty name, which matches
// no name the tests count.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

long count_threads(const std::string& name) {
    auto names = thread_names();
    return std::count(names.begin(), names.end(), name);
}

// A joined thread can still be listed for a moment after the join returned
// (the kernel wakes the joiner before it removes the task), so a count that
// is expected to drop is read until it does, for at most a second.
long settled_count(const std::string& name, long expected) {
    long n = count_threads(name);
    // Waits just while the count is too high. One that is too low is returned at once, so a
    // missing thread fails the test.
    for (int i = 0; i < 50 && n > expected; ++i) {
        std::this_thread::sleep_for(20ms);
        n = count_threads(name);
    }
    return n;
}

// A listening socket that accepts X clients and never answers them.
class SilentXServer {
public:
    // Number 97 gives /tmp/.X11-unix/X97, the socket a client opens for DISPLAY ":97". There is no
    // `accept` call: the kernel completes the connection from the listen backlog, and the client
    // then blocks waiting for the server's setup reply.
    explicit SilentXServer(int number) : path_("/tmp/.X11-unix/X" + std::to_string(number)) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 4) == 0;
    }
    // Closing the listening socket also drops the connections still queued on it, which wakes a
    // blocked client with an error. `bind` leaves its path behind, and a later `bind` to the same
    // number would fail on it, hence the `unlink`.
    ~SilentXServer() {
        if (fd_ >= 0) close(fd_);
        unlink(path_.c_str());
    }
    bool ok() const { return ok_; }

private:
    std::string path_;
    int fd_ = -1;
    bool ok_ = false;
};

// Each test gets a fresh `controller_`, but the recorder, the emitter and `hook_state()` belong to
// the process, so a test has to leave no hook running for the next one.
class TriggerKeys : public holvane_test::SuiteDisplay {
protected:
    // Hides the base function of the same name, so the base version has to be called by hand to
    // open the display.
    static void SetUpTestSuite() {
        SuiteDisplay::SetUpTestSuite();
        host::log::set_sink([](host::log::Level level, std::string_view target, std::string_view message) {
            auto& r = rec();
            std::lock_guard lock(r.mu);
            r.lines.push_back(std::string(host::log::level_name(level)) + " " + std::string(target) + "|" +
                              std::string(message));
            r.cv.notify_all();
        });
        // The discarded-repeat line is logged at DEBUG; with a higher threshold it would never
        // reach the sink.
        host::log::set_max_level(host::log::Level::Debug);
    }

    void SetUp() override {
        ASSERT_NE(d_, nullptr);
        // Drops what the previous test's `TearDown` logged while stopping its hook.
        rec().clear();
    }
    // Three blank keys stop the hook thread; this has to happen while `controller_` still exists.
    void TearDown() override { (void)set_trigger_keys(emitter(), controller_, "", "", ""); }

    // Presses the held keys, then the key `presses` times with no release in between, as
    // auto-repeat does, then releases everything. With Alt, F9 and 3: Alt down, F9 down three
    // times, F9 up, Alt up. XTest takes keycodes, hence the conversion, and `XSync` returns once
    // the server has processed the requests.
    void tap(const std::vector<KeySym>& held, KeySym key, int presses = 1) {
        for (auto m : held) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, m), True, CurrentTime);
        for (int i = 0; i < presses; ++i) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, key), True, CurrentTime);
        XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, key), False, CurrentTime);
        for (auto m : held) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, m), False, CurrentTime);
        XSync(d_, False);
    }

    base::Result<host::Json> set(const std::string& p, const std::string& d, const std::string& a,
                                 std::chrono::milliseconds limit = kHookReadyLimit) {
        return set_trigger_keys(emitter(), controller_, p, d, a, limit);
    }

    HookController controller_;
};

TEST_F(TriggerKeys, AnswersLogsAndFiresOnceForAnInjectedKey) {
    auto answer = set("Ctrl+F5", "  ", "Shift+A");
    ASSERT_TRUE(answer.ok()) << answer.error();
    // One entry per key in the order panel, depart, arrive: null for an accepted or blank key,
    // otherwise the reason for the refusal. A refused key does not fail the call, and the valid
    // one is still assigned.
    EXPECT_EQ(answer.value(), host::Json::parse(R"([null, null, "нужен Ctrl или Alt"])"));
    EXPECT_EQ(
        rec().lines_with("WARN hol_vane_lib::input_hook|[hook] key for arrive rejected: нужен Ctrl или Alt").size(),
        1u);
    EXPECT_EQ(
        rec()
            .lines_with("INFO hol_vane_lib::input_hook|[hook] trigger keys assigned: panel=Ctrl+F5, depart=-, arrive=-")
            .size(),
        1u);
    EXPECT_EQ(rec().lines_with("[hook] keyboard hook installed").size(), 1u);
    EXPECT_EQ(settled_count("input-hook", 1), 1);

    tap({XK_F5}, XK_F6);                     // not assigned
    tap({XK_Shift_L, XK_Control_L}, XK_F5);  // Shift is down but not asked for
    // The right Ctrl key matches "Ctrl" too. Of the three taps this is the one that fires, so a
    // looser match on modifiers would show up as a second emission below.
    tap({XK_Control_R}, XK_F5);
    ASSERT_TRUE(rec().wait([](Recorder& r) { return !r.emitted.empty(); }));
    std::this_thread::sleep_for(200ms);  // nothing else may follow
    {
        std::lock_guard lock(rec().mu);
        ASSERT_EQ(rec().emitted.size(), 1u);
        EXPECT_EQ(rec().events[0], "input://trigger");
        EXPECT_EQ(rec().emitted[0].dump(), R"({"name":"panel"})");
    }
    EXPECT_EQ(rec().lines_with("INFO hol_vane_lib::input_hook|[hook] trigger fired: panel").size(), 1u);
}

TEST_F(TriggerKeys, AHeldKeyFiresOnceAndItsFirstRepeatOnlyLogs) {
    ASSERT_TRUE(set("", "Alt+F9", "").ok());
    tap({XK_Alt_L}, XK_F9, 3);  // one press and two repeats before the release
    ASSERT_TRUE(rec().wait([](Recorder& r) {
        for (const auto& l : r.lines)
            if (l.find("discarded as a repeat") != std::string::npos) return true;
        return false;
    }));
    std::this_thread::sleep_for(200ms);
    std::lock_guard lock(rec().mu);
    EXPECT_EQ(rec().emitted.size(), 1u);
    EXPECT_EQ(rec().emitted.at(0)["name"], "depart");
    // Of the three key-downs the first emits, the second logs the discard and the third is silent,
    // so both counts are 1.
    long repeats = 0;
    for (const auto& l : rec().lines)
        repeats += l == "DEBUG hol_vane_lib::input_hook|[hook] trigger depart: key-down discarded as a repeat";
    EXPECT_EQ(repeats, 1);
}

TEST_F(TriggerKeys, ReplacingTheKeysStopsTheOldThreadFirstAndKeepsOneForwarder) {
    ASSERT_TRUE(set("Ctrl+F5", "", "Alt+2").ok());
    rec().clear();
    auto second = set("Ctrl+F5", "", "Alt+2");
    ASSERT_TRUE(second.ok()) << second.error();
    const long removed = rec().index_of("INFO hol_vane_lib::input_hook|[hook] keyboard hook removed");
    const long installed = rec().index_of("INFO hol_vane_lib::input_hook|[hook] keyboard hook installed");
    // If `installed` were -1, the next check would fail as well, since `removed` is known to be >=
    // 0 here.
    ASSERT_GE(removed, 0);
    EXPECT_LT(removed, installed);
    EXPECT_EQ(settled_count("input-trigger", 1), 1);
    EXPECT_EQ(settled_count("input-hook", 1), 1);

    tap({XK_Alt_L}, XK_2);
    ASSERT_TRUE(rec().wait([](Recorder& r) { return !r.emitted.empty(); }));
    EXPECT_EQ(rec().emitted.at(0)["name"], "arrive");
}

TEST_F(TriggerKeys, NoKeyStopsTheHookAndStartsNone) {
    ASSERT_TRUE(set("Ctrl+F5", "", "").ok());
    rec().clear();
    // Three kinds of blank: empty, space with tab, and a UTF-8 no-break space. None is reported as
    // an error.
    auto answer = set("", " \t", "\xC2\xA0");
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value(), host::Json::parse("[null, null, null]"));
    EXPECT_EQ(rec().lines_with("INFO hol_vane_lib::input_hook|[hook] no trigger keys assigned").size(), 1u);
    EXPECT_EQ(rec().lines_with("[hook] keyboard hook removed").size(), 1u);
    EXPECT_EQ(rec().lines_with("[hook] keyboard hook installed").size(), 0u);
    EXPECT_FALSE(controller_.thread.has_value());
    EXPECT_EQ(settled_count("input-hook", 0), 0);
    // The forwarder outlives the hook and stays ready for the next assignment.
    EXPECT_EQ(settled_count("input-trigger", 1), 1);
}

TEST_F(TriggerKeys, AFailedInstallClearsTheSlotsAndALaterCallWorks) {
    // Copied into a string because `setenv` may invalidate the pointer from `getenv`. DISPLAY is
    // put back before the first assertion, as a failed ASSERT returns early and would leave later
    // tests on the wrong display.
    const std::string saved = std::getenv("DISPLAY");
    setenv("DISPLAY", ":98", 1);
    auto failed = set("Ctrl+F5", "", "");
    setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_FALSE(failed.ok());
    // `rfind` with position 0 is a prefix test; whatever follows the display name is left open.
    EXPECT_EQ(failed.error().rfind("XOpenDisplay failed: cannot open display \":98\"", 0), 0u) << failed.error();
    EXPECT_EQ(
        rec()
            .lines_with("ERROR hol_vane_lib::input_hook|[hook] cannot install the keyboard hook: " + failed.error())
            .size(),
        1u);
    EXPECT_FALSE(controller_.thread.has_value());
    {
        std::lock_guard lock(hook_state().mu);
        for (const auto& s : hook_state().state.slots) EXPECT_FALSE(s.has_value());
    }

    auto again = set("Ctrl+F5", "", "");
    ASSERT_TRUE(again.ok()) << again.error();
    tap({XK_Control_L}, XK_F5);
    ASSERT_TRUE(rec().wait([](Recorder& r) { return !r.emitted.empty(); }));
}

TEST_F(TriggerKeys, AHookThreadThatNeverReportsFailsTheCallInsteadOfHanging) {
    auto silent = std::make_unique<SilentXServer>(97);
    ASSERT_TRUE(silent->ok());
    const std::string saved = std::getenv("DISPLAY");
    setenv("DISPLAY", ":97", 1);
    // 300 ms replaces the default limit to keep the test short; the same number appears in the
    // error text.
    auto failed = set("Ctrl+F5", "", "", 300ms);
    setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "the hook thread did not report within 300 ms");
    EXPECT_FALSE(controller_.thread.has_value());
    {
        std::lock_guard lock(hook_state().mu);
        for (const auto& s : hook_state().state.slots) EXPECT_FALSE(s.has_value());
    }
    // Closing the socket lets the stuck thread's connection fail; it then ends.
    silent.reset();
    // The controller has already let go of this thread, so its end can be seen just in the task
    // list. It gets up to 5 seconds, more than `settled_count` would allow.
    for (int i = 0; i < 50 && count_threads("input-hook") > 0; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count_threads("input-hook"), 0);
}

TEST_F(TriggerKeys, AHookThreadThatLostItsServerIsNotedAndReplacedAtTheNextCall) {
    const std::string saved = std::getenv("DISPLAY");
    unsetenv("DISPLAY");
    holvane_test::XvfbProcess doomed;
    ASSERT_TRUE(doomed.start());
    auto first = set("Ctrl+F5", "", "");
    // The first hook must connect to the doomed server and the second to the suite's, where `d_`
    // injects its keys, so DISPLAY is restored between the two calls.
    setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_TRUE(first.ok()) << first.error();
    doomed.stop();
    ASSERT_TRUE(rec().wait([](Recorder& r) {
        for (const auto& l : r.lines)
            if (l ==
                "ERROR hol_vane_lib::input_hook::sys|[hook] the message loop failed (the X connection was lost), "
                "stopping")
                return true;
        return false;
    }));
    // The error line can be recorded before the thread counts as ended, so seeing it is not
    // enough. The controller keeps the ended thread until the next call.
    for (int i = 0; i < 50 && !controller_.thread->ended(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(controller_.thread->ended());

    rec().clear();
    auto second = set("Ctrl+F5", "", "");
    ASSERT_TRUE(second.ok()) << second.error();
    const long noted = rec().index_of("WARN hol_vane_lib::input_hook|[hook] the hook thread had ended on its own");
    const long removed = rec().index_of("[hook] keyboard hook removed");
    const long installed = rec().index_of("[hook] keyboard hook installed");
    ASSERT_GE(noted, 0);
    // A thread that ended by itself is still taken through the normal removal before its
    // replacement is installed.
    EXPECT_LT(noted, removed);
    EXPECT_LT(removed, installed);
    tap({XK_Control_L}, XK_F5);
    ASSERT_TRUE(rec().wait([](Recorder& r) { return !r.emitted.empty(); }));
}

// Trimming takes the outer blanks, the no-break space included, and keeps the inner ones: "  Ctrl
// + F5" becomes "Ctrl + F5". Without a hotkey the text is ignored, so a refused "Shift+A" shows as
// a dash.
TEST(TriggerSlotText, DescribesTheTrimmedKeyOrADash) {
    EXPECT_EQ(describe_trigger_slot(Trigger::Panel, Hotkey{0x74, true}, "  Ctrl + F5\xC2\xA0"), "panel=Ctrl + F5");
    EXPECT_EQ(describe_trigger_slot(Trigger::Arrive, std::nullopt, "Shift+A"), "arrive=-");
    EXPECT_EQ(serialize_trigger_payload(TriggerPayload{"depart"}).dump(), R"({"name":"depart"})");
}

}  // namespace
}  // namespace hol_vane_lib::input_hook

// The environment is registered before the run, so its setup comes ahead of every suite that needs
// a display. GoogleTest takes ownership of the object and deletes it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new holvane_test::OwnXvfb);
    return RUN_ALL_TESTS();
}
