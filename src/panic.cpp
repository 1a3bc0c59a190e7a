#include "src/panic.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace hol_vane_lib {

namespace {

struct PanicError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::mutex g_hook_mu;
std::function<void(const std::string&)> g_hook = [](const std::string& description) {
    std::fprintf(stderr, "panic: %s\n", description.c_str());
};

std::string describe_current_exception() {
    try {
        throw;
    } catch (const PanicError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("uncaught exception: ") + e.what();
    } catch (...) {
        return "uncaught exception of unknown type";
    }
}

std::string thread_name() {
    char buf[32] = {0};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return "?";
    return buf;
}

}  // namespace

[[noreturn]] void panic(std::string message) { throw PanicError(std::move(message)); }

void report_panic(const std::string& description) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(g_hook_mu);
        hook = g_hook;
    }
    hook(description);
}

void install_panic_hook(PanicHook hook) {
    std::lock_guard lock(g_hook_mu);
    auto previous = g_hook;
    g_hook = [hook = std::move(hook), previous](const std::string& description) { hook(description, previous); };
}

std::thread spawn_named(const std::string& name, std::size_t stack_bytes, std::function<void()> body) {
    // std::thread cannot set a stack size; start the pthread ourselves and hand
    // it to a std::thread only when no custom size is needed.
    auto run = [name, body = std::move(body)]() {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        try {
            body();
        } catch (...) {
            report_panic("thread '" + thread_name() + "' panicked: " + describe_current_exception());
        }
    };
    if (stack_bytes == 0) {
        try {
            return std::thread(std::move(run));
        } catch (const std::system_error&) {
            return std::thread();
        }
    }
    // A custom stack: run the body on a pthread with that stack and wait for it from
    // a plain std::thread, so callers still get a joinable std::thread.
    auto* boxed = new std::function<void()>(std::move(run));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t tid;
    int rc = pthread_create(
        &tid, &attr,
        [](void* p) -> void* {
            std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
            (*fn)();
            return nullptr;
        },
        boxed);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete boxed;
        return std::thread();
    }
    return std::thread([tid] { pthread_join(tid, nullptr); });
}

}  // namespace hol_vane_lib
