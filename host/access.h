#pragma once
// The access list: which plugin commands the page may call, from where.
#include <string>
#include <string_view>

#include "host/context.h"
#include "host/result.h"

namespace host {

// Where a call came from.
struct CallSource {
    std::string window_label;  // the window whose page made the call
    bool local = false;        // the page is one the shell serves itself
};

// True for the keys of plugin commands ("plugin:NAME|COMMAND").
bool is_plugin_key(std::string_view cmd);

// The first grant that lets `source` call `key`, or the refusal text.
[[nodiscard]] Result<const Grant*> check_access(const AccessList& acl, const std::string& key,
                                                const CallSource& source);

}  // namespace host
