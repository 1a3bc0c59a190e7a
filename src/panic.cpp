#include "src/panic.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/dirs.h"
#include "src/logging/stack.h"

namespace hol_vane_lib {

namespace {

struct PanicError : std::runtime_error {
    PanicError(const std::string& message, std::string where, std::string stack)
        : std::runtime_error(message), where(std::move(where)), stack(std::move(stack)) {}
    std::string where;  // "src/lib.cpp:12:9"
    std::string stack;  // taken where it was raised
};

std::mutex g_hook_mu;
std::function<void(const std::string&)> g_hook = [](const std::string& description) {
    std::fprintf(stderr, "panic: %s\n", description.c_str());
};

thread_local const std::string* t_raised_stack = nullptr;

std::string thread_name() {
    char buf[32] = {0};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return "?";
    return buf;
}

}  // namespace

// A source file as the project names it ("src/lib.cpp"), not as the build
// machine's folders hold it: the root is where this file's own path ends
// in "src/panic.cpp".
static std::string_view project_path(std::string_view file) {
    constexpr std::string_view self = __FILE__;
    constexpr std::string_view tail = "src/panic.cpp";
    if (!self.ends_with(tail)) return file;
    const std::string_view root = self.substr(0, self.size() - tail.size());
    if (file.starts_with(root)) file.remove_prefix(root.size());
    return file;
}

// The message is taken by value: a caller's last call to panic() then cannot
// become a jump, and the caller's frame stays in the stack it captures.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
[[noreturn]] void panic(std::string message, std::source_location where) {
    throw PanicError(message, fmt::format("{}:{}:{}", project_path(where.file_name()), where.line(), where.column()),
                     logging::capture_stack());
}

void report_panic(const std::string& description) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(g_hook_mu);
        hook = g_hook;
    }
    hook(description);
}

void report_current_exception(const std::string& who) {
    auto current = std::current_exception();
    if (!current) return report_panic(who + " panicked");
    try {
        std::rethrow_exception(current);
    } catch (const PanicError& e) {
        struct Raised {
            explicit Raised(const std::string& stack) { t_raised_stack = &stack; }
            ~Raised() { t_raised_stack = nullptr; }
        } raised(e.stack);
        report_panic(fmt::format("{} panicked at {}: {}", who, e.where, e.what()));
    } catch (const std::exception& e) {
        report_panic(who + " panicked: uncaught exception: " + e.what());
    } catch (...) {
        report_panic(who + " panicked: uncaught exception of unknown type");
    }
}

const std::string& raised_stack() {
    static const std::string none;
    return t_raised_stack ? *t_raised_stack : none;
}

void report_if_panic(const std::exception_ptr& failure) {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const PanicError&) {
        report_current_exception("thread '" + thread_name() + "'");
    } catch (...) {
    }
}

void install_panic_hook(PanicHook hook) {
    std::lock_guard lock(g_hook_mu);
    auto previous = g_hook;
    g_hook = [hook = std::move(hook), previous](const std::string& description) { hook(description, previous); };
}

base::Result<std::thread> spawn_named(const std::string& name, std::size_t stack_bytes, std::function<void()> body) {
    // std::thread cannot set a stack size; start the pthread ourselves and hand
    // it to a std::thread only when no custom size is needed.
    auto run = [name, body = std::move(body)]() {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        try {
            body();
        } catch (...) {
            report_current_exception("thread '" + thread_name() + "'");
        }
    };
    if (stack_bytes == 0) {
        try {
            return std::thread(std::move(run));
        } catch (const std::system_error& e) {
            return base::error(platform::error_text(e.code().value()));
        }
    }
    // A custom stack: run the body on a pthread with that stack and wait for it from
    // a plain std::thread, so callers still get a joinable std::thread.
    auto boxed = std::make_unique<std::function<void()>>(std::move(run));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t tid;
    if (rc == 0)
        rc = pthread_create(
            &tid, &attr,
            [](void* p) -> void* {
                std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
                (*fn)();
                return nullptr;
            },
            boxed.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return base::error(platform::error_text(rc));
    (void)boxed.release();  // the new thread owns it now
    try {
        return std::thread([tid] { pthread_join(tid, nullptr); });
    } catch (const std::system_error& e) {
        // The body runs, but nobody could wait for it.
        pthread_detach(tid);
        return base::error(platform::error_text(e.code().value()));
    }
}

}  // namespace hol_vane_lib
