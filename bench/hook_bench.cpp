// The cost of the hook procedure per key, and the time from an injected key
// press to the listener's callback against a bare XInput2 listener measured in
// the same run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/x11_init.h"
#include "src/input_hook/state.h"
#include "tests/x11/support/xvfb_process.h"

// Last: the X headers define macros that clash with ordinary names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace hol_vane_lib::input_hook;

// Answers the same modifiers for every key, so the hook's figures leave out what reading the real
// modifier state would cost.
class FixedReader final : public ModifierReader {
public:
    Modifiers read() override { return Modifiers{true, false, false}; }
};

// Being volatile, it forces each result to be stored. Otherwise the compiler could drop the
// measured work.
volatile std::uint64_t g_sink = 0;

// Reads the clock only twice, so over two million calls the reads add next to nothing. The loop's
// own cost stays in the result, and n must not be zero.
template <class F>
double ns_per_call(std::size_t n, F&& f) {
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < n; ++i) f(i);
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / static_cast<double>(n);
}

void bench_procedure() {
    constexpr std::size_t n = 2'000'000;
    const Slots slots{Hotkey{0x74, true}, Hotkey{0x75, false, true}, Hotkey{0x41, true}};
    // Sets the slots that keyboard_hook_proc works with. The hook_step loop below does not use
    // them and gets the same slots through its own HookState.
    assign_hook_slots(slots);
    FixedReader reader;
    // Every fourth key is an assigned key going down, as if a trigger were tapped
    // among ordinary typing.
    auto message = [](std::size_t i) {
        // Over four events this gives 0x74 down, 0x45 up, 0x45 down, 0x45 up.
        const bool down = (i & 1) == 0;
        const std::uint32_t vk = (i & 3) == 0 ? 0x74u : 0x45u;
        return KeyMessage{down ? KeyTransition::Down : KeyTransition::Up, vk};
    };

    std::mutex mu;
    const double baseline = ns_per_call(n, [&](std::size_t i) {
        std::lock_guard lock(mu);
        g_sink = g_sink + static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()) + i;
    });
    // A local state needs no lock, so this loop shows the rule's cost without the locking and
    // clock reading that keyboard_hook_proc adds.
    HookState local;
    local.assign_slots(slots);
    const double step = ns_per_call(n, [&](std::size_t i) {
        auto e = hook_step(local, message(i), i, reader);
        g_sink = g_sink + (e ? 1 : 0);
    });
    const double proc = ns_per_call(n, [&](std::size_t i) { keyboard_hook_proc(message(i), reader); });
    // bench_latency runs afterwards and calls the same hook procedure, by then with no slots
    // assigned.
    clear_hook_slots();

    std::printf("hook procedure, per key event (%zu events):\n", n);
    std::printf("  baseline (one lock + one clock read): %8.1f ns\n", baseline);
    std::printf("  hook_step (pure rule):                %8.1f ns\n", step);
    std::printf("  keyboard_hook_proc (lock, clock, rule): %6.1f ns   ratio to baseline %.2f\n", proc, proc / baseline);
}

// Hands one time stamp from the listener thread to the injecting thread. The order for each press
// is arm, inject, wait; the mutex guards both seen and got.
struct Samples {
    std::mutex mu;
    std::condition_variable cv;
    Clock::time_point seen{};
    bool got = false;

    void mark() {
        // Read before the lock is taken, so waiting for the mutex does not count as latency.
        auto now = Clock::now();
        std::lock_guard lock(mu);
        // The first press after arm() wins; later calls leave its stamp alone until the next
        // arm().
        if (got) return;
        seen = now;
        got = true;
        cv.notify_all();
    }
    void arm() {
        std::lock_guard lock(mu);
        got = false;
    }
    bool wait(Clock::time_point& when) {
        std::unique_lock lock(mu);
        // Testing got also covers a mark() that came before the wait began. After two seconds
        // without one the answer is false and the caller's time point stays untouched.
        if (!cv.wait_for(lock, std::chrono::seconds(2), [&] { return got; })) return false;
        when = seen;
        return true;
    }
};

// Measures `presses` key presses while `listening` runs a listener that calls mark().
template <class Listen, class Stop>
std::vector<double> press_latencies(Display* inject, int presses, Samples& s, Listen&& listen, Stop&& stop) {
    std::thread listener(listen);
    // Gives the listener time to connect and select its events; a press sent earlier would go
    // unseen.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const KeyCode f5 = XKeysymToKeycode(inject, XK_F5);
    std::vector<double> us;
    for (int i = 0; i < presses; ++i) {
        s.arm();
        auto t0 = Clock::now();
        XTestFakeKeyEvent(inject, f5, True, CurrentTime);
        // Without the flush the request could stay in Xlib's buffer while this thread waits. The
        // clock was read before it, so the figure includes the request's way to the server.
        XFlush(inject);
        Clock::time_point t1;
        // A press that never arrived adds no sample, so the result can be shorter than `presses`.
        // The report therefore prints the real counts.
        if (s.wait(t1)) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        XTestFakeKeyEvent(inject, f5, False, CurrentTime);
        XSync(inject, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The listener blocks until it is told to stop, so stop() has to come before the join.
    stop();
    listener.join();
    return us;
}

// Takes a copy because it sorts. With 300 samples p = 0.99 gives 0.99 * 299 = 296.01, so index
// 296, and p = 0.5 gives 149.5, which lround takes up to 150. No samples give 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto idx = static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)));
    return v[std::min(idx, v.size() - 1)];
}

// The least a raw-event listener can do: block in XNextEvent and stamp the press.
void bare_listener(Samples& s, std::atomic<bool>& stop_flag, Window& stop_window) {
    Display* d = XOpenDisplay(nullptr);
    int opcode = 0, ev = 0, err = 0;
    // XInput2 events arrive as GenericEvent, and only the extension's opcode, assigned by the
    // server, tells them from another extension's.
    XQueryExtension(d, "XInputExtension", &opcode, &ev, &err);
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {0};
    XISetMask(mask, XI_RawKeyPress);
    XIEventMask em{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
    // Raw events are delivered only to clients that select them on a root window.
    XISelectEvents(d, DefaultRootWindow(d), &em, 1);
    // A window of our own lets the stopper wake XNextEvent with a client message.
    stop_window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSync(d, False);
    // The flag is looked at only between events, so setting it is not enough: an event must also
    // end the blocking XNextEvent.
    while (!stop_flag.load()) {
        XEvent e;
        XNextEvent(d, &e);
        // XGetEventData allocates the event's payload, so each success needs the XFreeEventData
        // below, whether or not the event was a press.
        if (e.type == GenericEvent && e.xcookie.extension == opcode && XGetEventData(d, &e.xcookie)) {
            if (e.xcookie.evtype == XI_RawKeyPress) s.mark();
            XFreeEventData(d, &e.xcookie);
        }
    }
    XDestroyWindow(d, stop_window);
    XCloseDisplay(d);
}

void bench_latency() {
    Display* inject = XOpenDisplay(nullptr);
    if (!inject) {
        std::printf("no X display\n");
        return;
    }
    constexpr int presses = 300;
    std::vector<double> ours, bare;
    // Two rounds of 150 presses per listener make 300 each. Since the two take turns, a slow drift
    // of the machine falls on both.
    for (int round = 0; round < 2; ++round) {
        {
            Samples s;
            auto wake = platform::WakeFd::create();
            auto quit = wake.value();
            FixedReader reader;
            auto v = press_latencies(
                inject, presses / 2, s,
                [&] {
                    // Opened on the listener's own thread. If that fails the thread ends at once
                    // and no press is marked.
                    auto l = platform::keyboard::KeyListener::open(quit);
                    if (!l) {
                        std::printf("listener: %s\n", l.error().c_str());
                        return;
                    }
                    (void)l.value()->run([&](const platform::keyboard::KeyEvent& k) {
                        // The hook procedure runs before mark(), so its cost is part of our
                        // latency. Releases pass through it too but are not marked.
                        keyboard_hook_proc(KeyMessage{k.down ? KeyTransition::Down : KeyTransition::Up, k.vk}, reader);
                        if (k.down) s.mark();
                    });
                },
                [&] { (void)quit->post(); });
            ours.insert(ours.end(), v.begin(), v.end());
        }
        {
            Samples s;
            std::atomic<bool> stop_flag{false};
            Window stop_window = 0;
            auto v = press_latencies(
                inject, presses / 2, s, [&] { bare_listener(s, stop_flag, stop_window); },
                [&] {
                    // Set before the message is sent, so the loop finds it true once the message
                    // wakes it.
                    stop_flag = true;
                    XEvent e{};
                    e.xclient.type = ClientMessage;
                    e.xclient.window = stop_window;
                    e.xclient.format = 32;
                    // With an empty event mask the server delivers to the client that created the
                    // window, so the listener gets the message without having selected anything.
                    XSendEvent(inject, stop_window, False, 0, &e);
                    XFlush(inject);
                });
            bare.insert(bare.end(), v.begin(), v.end());
        }
    }
    XCloseDisplay(inject);

    const double om = percentile(ours, 0.5), o99 = percentile(ours, 0.99);
    const double bm = percentile(bare, 0.5), b99 = percentile(bare, 0.99);
    std::printf("injected press to callback (%zu and %zu presses):\n", ours.size(), bare.size());
    std::printf("  bare XInput2 listener: median %8.1f us  p99 %8.1f us\n", bm, b99);
    std::printf("  our listener + hook:   median %8.1f us  p99 %8.1f us\n", om, o99);
    std::printf("  ratio ours/bare:       median %8.2f     p99 %8.2f\n", om / bm, o99 / b99);
}

}  // namespace

int main() {
    // Comes before the first display is opened, since later the injecting thread and the listener
    // thread use Xlib at the same time.
    platform::init_x11_threads();
    // Needs no X server, so these figures are printed even when Xvfb does not start.
    bench_procedure();
    holvane_test::XvfbProcess server;
    if (!server.start()) {
        std::printf("could not start Xvfb; latency not measured\n");
        return 1;
    }
    bench_latency();
    return 0;
}
