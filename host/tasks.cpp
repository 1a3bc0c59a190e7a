#include "host/tasks.h"

#include <pthread.h>

#include <string>

#include "host/log.h"

namespace host {

namespace {

constexpr const char* kTarget = "host::tasks";

std::mutex g_hook_mu;
std::function<void(std::exception_ptr)> g_failure_hook;

// Runs a job; an exception is logged, reported to the hook and, when the job
// belongs to a page call, answers it.
void run_guarded(const std::function<void()>& job, const Reply* reply) {
    std::string text;
    // Keeps the exception alive past the catch block, so the hook can be called outside it.
    std::exception_ptr failure;
    try {
        job();
        return;
    } catch (const std::exception& e) {
        text = e.what();
        failure = std::current_exception();
    } catch (...) {
        text = "unknown exception";
        failure = std::current_exception();
    }
    HV_ERROR(kTarget, "task failed: {}", text);
    std::function<void(std::exception_ptr)> hook;
    {
        // The hook is copied and then called without the lock, so it may itself set another hook
        // without a deadlock.
        std::lock_guard lock(g_hook_mu);
        hook = g_failure_hook;
    }
    if (hook) {
        try {
            hook(failure);
        } catch (...) {
            HV_ERROR(kTarget, "the task failure hook failed");
        }
    }
    if (reply) reply->err(text);
}

std::function<void()> answering(Reply reply, std::function<void()> job) {
    // This inner guard catches the exception, so the outer one in work() or drain() sees a normal
    // return and the failure is reported once. On success the reply is not touched here; the job
    // has to answer it.
    return [reply = std::move(reply), job = std::move(job)] { run_guarded(job, &reply); };
}

}  // namespace

void set_task_failure_hook(std::function<void(std::exception_ptr)> hook) {
    std::lock_guard lock(g_hook_mu);
    g_failure_hook = std::move(hook);
}

TaskRuntime::TaskRuntime(std::size_t workers, const char* name) {
    for (std::size_t i = 0; i < workers; ++i)
        threads_.emplace_back([this, name] {
            // Named, so a panic report and a debugger say where a task ran.
            pthread_setname_np(pthread_self(), name);
            work();
        });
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

void TaskRuntime::spawn(Reply reply, std::function<void()> job) { spawn(answering(std::move(reply), std::move(job))); }

void TaskRuntime::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping alone does not end a worker: jobs still queued are run first, and the
            // destructor's join waits for them.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        run_guarded(job, nullptr);
    }
}

TaskRuntime& tasks() {
    // Never destroyed: workers may still be running when the process exits.
    static TaskRuntime* rt = std::make_unique<TaskRuntime>(4).release();
    return *rt;
}

TaskRuntime& network_tasks() {
    // Never destroyed, as above: a send may still wait for its remote at exit.
    static TaskRuntime* rt = std::make_unique<TaskRuntime>(kNetworkWorkers, "holvane-net").release();
    return *rt;
}

// The queue's jobs live here, so a drain that is running keeps them even when
// the queue's owner has gone.
struct SerialQueue::State {
    TaskRuntime& rt;
    std::mutex mu;
    std::deque<std::function<void()>> jobs;
    // True from the push that starts a drain until that drain finds no job. It changes only under
    // `mu`, so two drains never overlap and the order holds.
    bool running = false;

    explicit State(TaskRuntime& runtime) : rt(runtime) {}

    static void drain(const std::shared_ptr<State>& self) {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(self->mu);
                if (self->jobs.empty()) {
                    // Cleared under the same lock as the emptiness test: a push comes either
                    // before it and is drained, or after it and starts a new drain.
                    self->running = false;
                    return;
                }
                job = std::move(self->jobs.front());
                self->jobs.pop_front();
            }
            run_guarded(job, nullptr);
        }
    }
};

SerialQueue::SerialQueue(TaskRuntime& rt) : state_(std::make_shared<State>(rt)) {}

void SerialQueue::push(std::function<void()> job) {
    bool start = false;
    {
        std::lock_guard lock(state_->mu);
        state_->jobs.push_back(std::move(job));
        if (!state_->running) state_->running = start = true;
    }
    if (start) state_->rt.spawn([state = state_] { State::drain(state); });
}

void SerialQueue::push(Reply reply, std::function<void()> job) { push(answering(std::move(reply), std::move(job))); }

}  // namespace host
