// The layout-independent key numbers and the hook thread's priority step.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "platform/thread_priority.h"
#include "platform/vk_codes.h"

namespace {

TEST(VirtualKeys, FromKeysyms) {
    struct Case {
        std::uint32_t keysym;
        std::uint32_t vk;
    };
    const Case cases[] = {
        {'a', 0x41},
        {'z', 0x5A},
        {'A', 0x41},
        {'Z', 0x5A},
        {'0', 0x30},
        {'9', 0x39},
        {0xffbe, 0x70},  // F1
        {0xffc2, 0x74},  // F5
        {0xffd5, 0x87},  // F24
        {0xff57, 0x23},
        {0xff50, 0x24},
        {0xff13, 0x13},
        {0xff63, 0x2D},
        {0xff55, 0x21},
        {0xff56, 0x22},
        {0xff14, 0x91},
        {0xffe1, 0xA0},
        {0xffe2, 0xA1},
        {0xffe3, 0xA2},
        {0xffe4, 0xA3},
        {0xffe9, 0xA4},
        {0xffea, 0xA5},
        {0xfe03, 0xA5},  // AltGr
        // no virtual key of ours
        {0x6c6, 0},   // Cyrillic small letter ef, where A sits
        {0xff95, 0},  // keypad Home
        {0xffd6, 0},  // F25
        {0x20, 0},
        {'@', 0},
        {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::vk::from_keysym(c.keysym), c.vk) << std::hex << "keysym 0x" << c.keysym;
}

// Either the thread really runs at a higher priority afterwards, or the call
// says which system call refused.
TEST(ThreadPriority, RaisesOrSaysWhy) {
    std::thread([] {
        const auto tid = static_cast<id_t>(syscall(SYS_gettid));
        const int nice_before = getpriority(PRIO_PROCESS, tid);
        auto r = platform::raise_thread_priority();
        int policy = 0;
        sched_param param{};
        ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &param), 0);
        const int nice_after = getpriority(PRIO_PROCESS, tid);
        if (r.ok()) {
            // Real time, but its lowest level: nothing waits for the listener.
            EXPECT_TRUE((policy == SCHED_FIFO && param.sched_priority == sched_get_priority_min(SCHED_FIFO)) ||
                        (policy == SCHED_OTHER && (nice_after < nice_before || nice_before == -20)))
                << "policy " << policy << " nice " << nice_before << " -> " << nice_after;
        } else {
            EXPECT_EQ(r.error().rfind("pthread_setschedparam failed: ", 0), 0u) << r.error();
            EXPECT_NE(r.error().find("; setpriority failed: "), std::string::npos) << r.error();
            EXPECT_EQ(policy, SCHED_OTHER);
        }
    }).join();
}

}  // namespace
