#pragma once
// The shell's own plugins: application identity, events, the window, paths, OS
// information, revealing files, and the commands of core manifests that have no
// meaning in this shell.
#include "host/app.h"

namespace host::plugins {

Plugin app_plugin();
Plugin event_plugin();
Plugin window_plugin();
Plugin path_plugin();
Plugin os_plugin();
Plugin opener_plugin();

// Reads a required argument of a JSON type; the text names the argument and the command.
[[nodiscard]] Result<Json> arg(const Invocation& inv, const char* name, Json::value_t type);

}  // namespace host::plugins
