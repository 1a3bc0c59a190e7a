#pragma once
// Process-wide set-up of the X client library. Safe to include anywhere: it
// names no X type.
#include <functional>
#include <string>

namespace platform {

// Makes the X client library safe for several threads. Must run before any
// other X call of the process (the toolkit's included); calling it again does
// nothing.
void init_x11_threads();

// Installs the process's own X error and I/O-error handlers, so an X error on
// our own connections is reported instead of ending the process. The toolkit
// replaces the handlers when it opens its display, so this runs once more
// after that, on the main thread; errors of the toolkit's display then go on
// to the toolkit's handler, which resolves its own traps. Calling it again
// changes nothing.
void install_x11_error_handlers();

// Receives one line for every X error that no trap of the failing thread
// caught. Until set, such lines go to standard error.
void set_x_error_reporter(std::function<void(const std::string& line)> reporter);

}  // namespace platform
