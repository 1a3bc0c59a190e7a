#pragma once
// Panics: an unrecoverable fault of one thread. On the main thread (and the
// configuration thread) a panic ends the process with status 101; on another
// thread of ours it ends that thread only. Every panic passes the panic hook,
// which logs it.
#include <functional>
#include <string>
#include <thread>

namespace hol_vane_lib {

// Raises a panic with the given message on the calling thread.
[[noreturn]] void panic(std::string message);

// Runs the installed panic hook chain for a panic described by `description`.
void report_panic(const std::string& description);

// Installs the hook: `hook` runs on every panic and receives the description and
// the hook that was installed before it (the default report on standard error).
using PanicHook = std::function<void(const std::string& description, const std::function<void(const std::string&)>& previous)>;
void install_panic_hook(PanicHook hook);

// Starts a named thread of ours; a panic or uncaught exception in `body` is
// reported through the hook and ends only this thread. A stack size of 0 keeps
// the system's default. Returns an empty thread when it cannot be started.
std::thread spawn_named(const std::string& name, std::size_t stack_bytes, std::function<void()> body);

}  // namespace hol_vane_lib
