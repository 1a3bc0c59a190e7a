#pragma once
// The shell's spine: entry, assembly and the page command dispatcher.
#include "host/app.h"

namespace hol_vane_lib {

// The process's arguments, handed on to a running instance on a second start.
void set_args(int argc, char** argv);

// Assembles the shell and runs its event loop; ends the process (0, or 101 after a panic).
[[noreturn]] void run_app();

// The one handler for the program's eight page commands; false when the name is not one of them.
bool invoke_handler(host::App& app, host::Invocation& inv);

}  // namespace hol_vane_lib
