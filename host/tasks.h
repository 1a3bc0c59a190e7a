#pragma once
// The asynchronous task runtime: a small pool of worker threads for work that
// may block (SQL, HTTP, file copies). Jobs run in no particular order; a job that
// needs ordering with others goes through a SerialQueue.
//
// A job that throws is logged and reported to the failure hook; a job handed in
// with the reply of a page call also answers that call with the exception's
// text, so the page never waits for an answer that cannot come.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/invocation.h"

namespace host {

class TaskRuntime {
public:
    // `name` names the workers' threads, for panic reports and debuggers.
    explicit TaskRuntime(std::size_t workers, const char* name = "holvane-task");
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    void spawn(std::function<void()> job);
    void spawn(Reply reply, std::function<void()> job);

private:
    void work();

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The process's runtime, started on first use.
TaskRuntime& tasks();

// The runtime of HTTP exchanges, started on first use: a send holds its worker
// for as long as the remote takes, so the network has workers of its own and a
// slow or stuck service never holds up a statement of the database.
TaskRuntime& network_tasks();
inline constexpr std::size_t kNetworkWorkers = 8;

// Runs jobs one at a time, in the order handed in, on the task runtime. A job
// that throws does not hold up the ones after it. The queue may be destroyed
// while a job runs; the jobs already handed in still run.
class SerialQueue {
public:
    explicit SerialQueue(TaskRuntime& rt);
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void push(std::function<void()> job);
    void push(Reply reply, std::function<void()> job);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Receives every exception that ends a job, on the job's thread, after it was
// logged: the program passes its panics to its panic hook here.
void set_task_failure_hook(std::function<void(std::exception_ptr)> hook);

}  // namespace host
