// The desktop-wide keyboard listener against a real X server, keys injected
// with XTest from a connection of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/vk_codes.h"
#include "platform/x11_init.h"
#include "tests/x11/support/own_xvfb.h"

// Last: the X headers define macros (None, Bool, Status) that clash with gtest's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/x11/support/test_display.h"

namespace {

using platform::keyboard::KeyEvent;
using platform::keyboard::KeyListener;
using platform::keyboard::ModifierKeys;
using namespace std::chrono_literals;

// The modifiers are copied inside the callback, so each entry shows the state at its own event and
// not at the moment the test reads it.
struct Seen {
    KeyEvent key;
    ModifierKeys mods;
};

// Runs a listener on its own thread and records what it sees.
class ListenerThread {
public:
    ListenerThread() {
        auto wake = platform::WakeFd::create();
        EXPECT_TRUE(wake.ok());
        // Owned jointly with the listener's side: the thread opens its listener with this
        // descriptor, and stop() posts to it from the test's thread.
        quit_ = wake.value();
        std::promise<std::string> opened;
        auto opened_f = opened.get_future();
        // Started in the body, not in the initialiser list, because the thread uses mu_, cv_,
        // seen_ and result_, which are declared after thread_ and must exist first.
        thread_ = std::thread([this, &opened] {
            auto l = KeyListener::open(quit_);
            if (!l) {
                opened.set_value(l.error());
                return;
            }
            opened.set_value("");
            auto& listener = *l.value();
            // Blocks here until the quit is posted. The result is written without the mutex, so it
            // may be read only after the join in stop().
            result_ = listener.run([&](const KeyEvent& k) {
                std::lock_guard lock(mu_);
                seen_.push_back({k, listener.modifiers()});
                cv_.notify_all();
            });
        });
        // Waits for the open to finish, so keys injected after construction find a listener in
        // place. It also keeps the local promise alive while the thread refers to it.
        open_error_ = opened_f.get();
    }
    // Runs on a failed ASSERT as well; destroying a std::thread that is still joinable would
    // terminate the process.
    ~ListenerThread() { stop(); }

    const std::string& open_error() const { return open_error_; }

    // The count is cumulative from the listener's start, not from the previous call. On a timeout
    // the shorter list comes back, so callers check the size before they index.
    std::vector<Seen> wait_for(std::size_t count) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, 3s, [&] { return seen_.size() >= count; });
        return seen_;
    }

    // Posts the quit and answers whether the loop ended (within a generous bound).
    bool stop() {
        if (!thread_.joinable()) return true;
        EXPECT_TRUE(quit_->post().ok());
        // std::thread has no timed join, so a helper thread does the join while this one waits on
        // its future.
        auto joined = std::async(std::launch::async, [this] { thread_.join(); });
        return joined.wait_for(5s) == std::future_status::ready;
    }
    // Meaningful only after stop() has joined the thread. If the open failed, run() was never
    // reached and this still says true; open_error() tells that case.
    bool loop_ok() const { return result_.ok(); }

private:
    std::shared_ptr<platform::WakeFd> quit_;
    std::thread thread_;
    std::string open_error_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Seen> seen_;
    base::Result<void> result_ = base::success();
};

class KeyboardListener : public holvane_test::SuiteDisplay {
protected:
    // Replaces the base SetUp, hence the repeated null check. The server keeps its keymap between
    // tests, so each test starts again from "us".
    void SetUp() override {
        ASSERT_NE(d_, nullptr);
        set_layout("us");
    }
    void TearDown() override { set_layout("us"); }

    static void set_layout(const char* layouts) {
        std::string cmd = std::string("setxkbmap -layout ") + layouts + " 2>/dev/null";
        // A failed assertion here leaves only this helper; the calling test is marked as failed
        // but carries on.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // Groups count from zero: with "us,ru", 0 is us and 1 is ru. The XSync makes sure the server
    // has applied the lock before the test goes on.
    void lock_group(unsigned group) {
        XkbLockGroup(d_, XkbUseCoreKbd, group);
        XSync(d_, False);
    }
    void key(KeyCode code, bool down) {
        // The last argument is a delay in milliseconds and CurrentTime is 0, so the event is due
        // at once. The XSync after it has the server take each request before the next step.
        XTestFakeKeyEvent(d_, code, down ? True : False, CurrentTime);
        XSync(d_, False);
    }
    // Gives 0 when no key of the current keymap produces the symbol, so tests that switch to a
    // layout without it look the code up beforehand.
    KeyCode code_of(KeySym sym) { return XKeysymToKeycode(d_, sym); }
};

TEST_F(KeyboardListener, SeesInjectedCtrlF5WithItsModifiers) {
    ListenerThread listener;
    ASSERT_EQ(listener.open_error(), "");
    key(code_of(XK_Control_L), true);
    key(code_of(XK_F5), true);
    key(code_of(XK_F5), false);
    key(code_of(XK_Control_L), false);
    auto seen = listener.wait_for(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[0].key.down);
    EXPECT_EQ(seen[0].key.vk, platform::vk::kLeftControl);
    EXPECT_TRUE(seen[1].key.down);
    EXPECT_EQ(seen[1].key.vk, 0x74u);
    EXPECT_TRUE(seen[1].mods.ctrl);
    EXPECT_FALSE(seen[1].mods.alt);
    EXPECT_FALSE(seen[1].mods.shift);
    EXPECT_FALSE(seen[2].key.down);
    EXPECT_EQ(seen[2].key.vk, 0x74u);
    EXPECT_FALSE(seen[3].key.down);
    // The release of Control already reads as not held, so the snapshot includes the effect of the
    // event it comes with.
    EXPECT_FALSE(seen[3].mods.ctrl);
    EXPECT_TRUE(listener.stop());
    EXPECT_TRUE(listener.loop_ok());
}

TEST_F(KeyboardListener, RightModifiersCountAndMapToTheirOwnKeys) {
    ListenerThread listener;
    ASSERT_EQ(listener.open_error(), "");
    key(code_of(XK_Shift_R), true);
    key(code_of(XK_Alt_L), true);
    key(code_of(XK_Home), true);
    key(code_of(XK_Home), false);
    key(code_of(XK_Alt_L), false);
    key(code_of(XK_Shift_R), false);
    auto seen = listener.wait_for(6);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].key.vk, platform::vk::kRightShift);
    EXPECT_EQ(seen[1].key.vk, platform::vk::kLeftAlt);
    EXPECT_EQ(seen[2].key.vk, platform::vk::kHome);
    EXPECT_TRUE(seen[2].mods.shift);
    EXPECT_TRUE(seen[2].mods.alt);
    EXPECT_FALSE(seen[2].mods.ctrl);
    // Entry 5 is the release of the right Shift, the last of the six events; entry 4 released Alt.
    EXPECT_FALSE(seen[5].mods.shift);
}

TEST_F(KeyboardListener, LettersComeFromTheLatinGroupWhileRussianIsLocked) {
    set_layout("us,ru");
    lock_group(1);
    ListenerThread listener;
    ASSERT_EQ(listener.open_error(), "");
    const KeyCode a = code_of(XK_a);
    ASSERT_NE(a, 0);
    key(code_of(XK_Control_L), true);
    key(a, true);
    key(a, false);
    key(code_of(XK_F5), true);
    key(code_of(XK_F5), false);
    key(code_of(XK_Control_L), false);
    auto seen = listener.wait_for(6);
    ASSERT_EQ(seen.size(), 6u);
    // Entry 1 is the press of the letter, after Control at 0. 0x41 is 'A', though the locked group
    // would type a Cyrillic letter there.
    EXPECT_EQ(seen[1].key.vk, 0x41u);
    EXPECT_TRUE(seen[1].mods.ctrl);
    EXPECT_EQ(seen[3].key.vk, 0x74u);
    EXPECT_TRUE(seen[3].mods.ctrl);
    EXPECT_FALSE(seen[3].mods.alt || seen[3].mods.shift);
}

TEST_F(KeyboardListener, RebuildsItsTableWhenTheLayoutChanges) {
    const KeyCode a = code_of(XK_a);  // the key's position, whatever the layout
    set_layout("ru");
    ListenerThread listener;
    ASSERT_EQ(listener.open_error(), "");
    key(a, true);
    key(a, false);
    auto seen = listener.wait_for(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].key.vk, 0u) << "a Cyrillic-only layout has no Latin letter there";

    // Latin is now the second group while the first stays Russian, so the letter must be found
    // beyond the first group.
    set_layout("ru,us");
    // The new keymap's notification reaches the listener before keys injected after it.
    key(a, true);
    key(a, false);
    seen = listener.wait_for(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].key.vk, 0x41u);
}

TEST_F(KeyboardListener, ADigitOnTheShiftedLevelIsStillTheDigitKey) {
    const KeyCode one = code_of(XK_1);  // the digit row's position, taken under "us"
    set_layout("fr");
    ListenerThread listener;
    ASSERT_EQ(listener.open_error(), "");
    key(one, true);
    key(one, false);
    auto seen = listener.wait_for(2);
    ASSERT_EQ(seen.size(), 2u);
    // In the French layout this key gives '&' plain and '1' with Shift. No Shift is injected, yet
    // 0x31, the code of '1', is expected.
    EXPECT_EQ(seen[0].key.vk, 0x31u);
}

TEST_F(KeyboardListener, QuitEndsAnIdleLoopAtOnce) {
    ListenerThread listener;
    ASSERT_EQ(listener.open_error(), "");
    std::this_thread::sleep_for(100ms);  // let it settle in poll()
    EXPECT_TRUE(listener.stop());
    EXPECT_TRUE(listener.loop_ok());
}

TEST(KeyboardListenerOpen, NamesTheFailedCallWhenThereIsNoServer) {
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", ":98.0", 1);
    auto wake = platform::WakeFd::create();
    ASSERT_TRUE(wake.ok());
    auto l = KeyListener::open(wake.value());
    // Restored before the assertions, so a failure cannot leave the wrong display to later tests.
    setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_FALSE(l.ok());
    // rfind with position 0 matches only at the start, so the message may go on after this prefix.
    EXPECT_EQ(l.error().rfind("XOpenDisplay failed: cannot open display \":98.0\"", 0), 0u) << l.error();
}

}  // namespace

// GoogleTest takes ownership of the environment and sets it up before the first suite, so DISPLAY
// is in place when SuiteDisplay opens its connection.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new holvane_test::OwnXvfb);
    return RUN_ALL_TESTS();
}
