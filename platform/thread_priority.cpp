#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dirs.h"

namespace platform {

base::Result<void> raise_thread_priority() {
    // Nothing on X waits for this listener, unlike a hook the system drops when
    // it answers late: the lowest real-time priority already puts it ahead of
    // every ordinary thread, and a higher one would only let a fault in it
    // starve more of the machine.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (rc == 0) return base::success();

    // On Linux a nice value belongs to the thread (its task id), not the whole process.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    const bool current_known = errno == 0;
    if (current_known && current <= -20) return base::success();
    if (setpriority(PRIO_PROCESS, tid, -20) == 0) return base::success();
    int err = errno;
    // Without the right to any value, the soft limit still allows down to 20 - limit.
    rlimit lim{};
    if (getrlimit(RLIMIT_NICE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
        const int allowed = 20 - static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 40));
        if (current_known && allowed < current) {
            if (setpriority(PRIO_PROCESS, tid, allowed) == 0) return base::success();
            err = errno;
        }
    }
    return base::error("pthread_setschedparam failed: " + error_text(rc) + "; setpriority failed: " + error_text(err));
}

}  // namespace platform
