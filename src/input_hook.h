#pragma once
// Global trigger keys: the set_trigger_keys command, the hook thread and the
// forwarder that raises input://trigger in the page.
#include <string>

#include "host/app.h"
#include "host/json.h"
#include "host/result.h"

namespace hol_vane_lib::input_hook {

// The running hook thread, or none. Locked by set_trigger_keys for its whole run.
struct HookController;

// Body of the page command: three entries in trigger order (null or the Russian
// reason a key was rejected), or an error text when the hook cannot be installed.
[[nodiscard]] host::Result<host::Json> set_trigger_keys(host::App& app, HookController& controller,
                                                        const std::string& panel, const std::string& depart,
                                                        const std::string& arrive);

}  // namespace hol_vane_lib::input_hook
