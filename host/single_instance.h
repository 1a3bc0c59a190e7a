#pragma once
// One running process per user: a second start hands its arguments to the
// running one over a private Unix socket and ends.
#include <functional>
#include <string>
#include <vector>

#include "host/app.h"

namespace host {

using SecondInstanceFn = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

// The plugin's init connects to a running instance (then this process exits with
// status 0 at once) or starts listening. When the socket cannot be set up, the
// program runs on and logs a warning.
Plugin single_instance_plugin(SecondInstanceFn on_second, std::vector<std::string> argv);

}  // namespace host
