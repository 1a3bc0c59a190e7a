#include "host/tasks.h"

#include <exception>

#include "host/log.h"

namespace host {

TaskRuntime::TaskRuntime(std::size_t workers) {
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

TaskRuntime::~TaskRuntime() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void TaskRuntime::spawn(std::function<void()> job) {
    {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

void TaskRuntime::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (const std::exception& e) {
            HV_ERROR("host::tasks", "task failed: {}", e.what());
        } catch (...) {
            HV_ERROR("host::tasks", "task failed with an unknown exception");
        }
    }
}

TaskRuntime& tasks() {
    // Never destroyed: workers may still be running when the process exits.
    static auto* rt = new TaskRuntime(4);
    return *rt;
}

void SerialQueue::push(std::function<void()> job) {
    bool start = false;
    {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(job));
        if (!running_) {
            running_ = true;
            start = true;
        }
    }
    if (start) rt_.spawn([this] { drain(); });
}

void SerialQueue::drain() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mu_);
            if (jobs_.empty()) {
                running_ = false;
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (...) {
            HV_ERROR("host::tasks", "serial job failed");
        }
    }
}

}  // namespace host
