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

}  // namespace host::plugins
