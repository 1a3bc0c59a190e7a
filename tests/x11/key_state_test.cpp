// The key-state table of the keyboard listener: what it loads at the start
// and what the hook reads when a trigger key goes down. The state query is
// wrapped here, so a test can act at the exact moment the server answers it.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/x11_init.h"
#include "src/input_hook/input_hook.h"
#include "tests/x11/support/own_xvfb.h"

// Last: the X headers define macros that clash with gtest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/x11/support/test_display.h"

namespace {

// Runs once, on the next answer of the key-state query, with that answer.
std::mutex g_after_query_mu;
std::function<void(char keys[32])> g_after_query;

void after_next_query(std::function<void(char keys[32])> f) {
    std::lock_guard lock(g_after_query_mu);
    g_after_query = std::move(f);
}

}  // namespace

// Every caller in this executable, the listener included, reaches this one.
extern "C" int XQueryKeymap(Display* d, char keys[32]) {
    using Real = int (*)(Display*, char*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XQueryKeymap"));
    const int answer = real(d, keys);
    std::function<void(char*)> f;
    {
        std::lock_guard lock(g_after_query_mu);
        f.swap(g_after_query);
    }
    if (f) f(keys);
    return answer;
}

namespace {

using namespace std::chrono_literals;

class KeyState : public holvane_test::SuiteDisplay {
protected:
    void TearDown() override { after_next_query(nullptr); }

    static KeyCode code_of(KeySym sym) { return XKeysymToKeycode(d_, sym); }
    static void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(d_, code_of(sym), down ? True : False, CurrentTime);
        XSync(d_, False);
    }
};

TEST_F(KeyState, AModifierPressedWhileTheListenerStartsCounts) {
    // Ctrl goes down just after the listener has read the key state.
    after_next_query([](char*) { key(XK_Control_L, true); });
    auto wake = platform::WakeFd::create();
    ASSERT_TRUE(wake.ok());
    auto opened = platform::keyboard::KeyListener::open(wake.value());
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto& listener = *opened.value();
    std::promise<void> saw_ctrl;
    std::once_flag once;
    auto loop = std::async(std::launch::async, [&] {
        return listener.run([&](const platform::keyboard::KeyEvent& k) {
            if (k.down) std::call_once(once, [&] { saw_ctrl.set_value(); });
        });
    });
    (void)saw_ctrl.get_future().wait_for(2s);
    ASSERT_TRUE(wake.value()->post().ok());
    ASSERT_EQ(loop.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(loop.get().ok());
    EXPECT_TRUE(listener.modifiers().ctrl) << "the press between loading and listening was lost";
    key(XK_Control_L, false);
}

TEST_F(KeyState, AMissedReleaseOfCtrlDoesNotBlockATriggerWithoutIt) {
    // The forwarder keeps its emitter for the whole process.
    static std::mutex mu;
    static std::condition_variable cv;
    static std::vector<std::string> fired;
    static const hol_vane_lib::input_hook::TriggerEmitter emit = [](const std::string&, const host::Json& payload) {
        std::lock_guard lock(mu);
        fired.push_back(payload.value("name", ""));
        cv.notify_all();
        return base::success();
    };
    // The listener starts believing Ctrl is down, as after a release it never
    // saw (the desktop was on a text console meanwhile).
    const KeyCode ctrl = code_of(XK_Control_L);
    after_next_query([ctrl](char keys[32]) { keys[ctrl / 8] = static_cast<char>(keys[ctrl / 8] | (1 << (ctrl % 8))); });
    hol_vane_lib::input_hook::HookController controller;
    auto set = hol_vane_lib::input_hook::set_trigger_keys(emit, controller, "F9", "", "");
    ASSERT_TRUE(set.ok()) << set.error();

    // Held for a moment, as a player presses it.
    key(XK_F9, true);
    std::this_thread::sleep_for(300ms);
    key(XK_F9, false);
    {
        std::unique_lock lock(mu);
        cv.wait_for(lock, 3s, [&] { return !fired.empty(); });
        EXPECT_EQ(fired, std::vector<std::string>{"panel"});
    }
    (void)hol_vane_lib::input_hook::set_trigger_keys(emit, controller, "", "", "");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new holvane_test::OwnXvfb);
    return RUN_ALL_TESTS();
}
