#pragma once
// The asynchronous task runtime: a small pool of worker threads for work that
// may block (SQL, HTTP, file copies). Jobs run in no particular order; a job that
// needs ordering with others keeps its own queue (see SerialQueue).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class TaskRuntime {
public:
    explicit TaskRuntime(std::size_t workers);
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    void spawn(std::function<void()> job);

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

// Runs jobs one at a time, in the order handed in, on the task runtime.
class SerialQueue {
public:
    explicit SerialQueue(TaskRuntime& rt) : rt_(rt) {}
    void push(std::function<void()> job);

private:
    void drain();

    TaskRuntime& rt_;
    std::mutex mu_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
};

}  // namespace host
