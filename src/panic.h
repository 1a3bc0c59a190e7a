#pragma once
// Panics: an unrecoverable fault of one thread. On the main thread (and the
// configuration thread) a panic ends the process with status 101; on another
// thread of ours it ends that thread only. Every panic passes the panic hook,
// which logs it.
#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <thread>

#include "base/result.h"

namespace hol_vane_lib {

// Raises a panic with the given message on the calling thread. Where it is
// raised (the caller's source position and call stack) is taken here, before
// anything unwinds.
[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// Runs the installed panic hook chain for a panic described by `description`.
void report_panic(const std::string& description);

// Inside a catch block or the terminate handler: reports the exception being
// handled as a panic of `who` ("main thread", "thread 'input-hook'"), as
// "{who} panicked at src/lib.cpp:12:9: message" for a panic and
// "{who} panicked: uncaught exception: what" for any other exception.
void report_current_exception(const std::string& who);

// While the hook chain runs for a panic raised with panic(): the call stack
// where it was raised. Empty otherwise.
[[nodiscard]] const std::string& raised_stack();

// A failure caught outside a thread of ours (a task of the shell's runtime):
// when it is a panic, reports it through the hook as a panic of the calling thread.
void report_if_panic(const std::exception_ptr& failure);

// Installs the hook: `hook` runs on every panic and receives the description and
// the hook that was installed before it (the default report on standard error).
using PanicHook =
    std::function<void(const std::string& description, const std::function<void(const std::string&)>& previous)>;
void install_panic_hook(PanicHook hook);

// Starts a named thread of ours; a panic or uncaught exception in `body` is
// reported through the hook and ends only this thread. A stack size of 0 keeps
// the system's default. When the thread cannot be started, the error is the
// system's text with its code.
[[nodiscard]] base::Result<std::thread> spawn_named(const std::string& name, std::size_t stack_bytes,
                                                    std::function<void()> body);

}  // namespace hol_vane_lib
