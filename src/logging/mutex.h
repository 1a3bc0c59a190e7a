#pragma once
// The lock each log target writes under.
#include <pthread.h>

namespace hol_vane_lib::logging {

// A mutex that spins briefly before it sleeps. A target holds its lock only for
// one write(2), so a waiting thread usually gets it within that time; glibc's
// adaptive kind (a GNU extension) spares it the sleep and wake-up that a plain
// std::mutex costs, which is most of the log's price when threads log at once.
class TargetMutex {
public:
    TargetMutex() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&mu_, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~TargetMutex() { pthread_mutex_destroy(&mu_); }
    TargetMutex(const TargetMutex&) = delete;
    TargetMutex& operator=(const TargetMutex&) = delete;

    void lock() { pthread_mutex_lock(&mu_); }
    void unlock() { pthread_mutex_unlock(&mu_); }

private:
    pthread_mutex_t mu_;
};

}  // namespace hol_vane_lib::logging
