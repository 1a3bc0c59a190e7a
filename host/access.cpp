/*
 * Decides whether a page call to a plugin command may go ahead. App::dispatch first uses
 * is_plugin_key to tell plugin commands from the program's own, then passes the key to
 * check_access, which looks it up and tries its grants in order. Nothing is stored here; a
 * successful result points into the caller's access list and is valid only while that entry stays
 * unchanged.
 */
#include "host/access.h"

#include <fmt/format.h>

#include "host/utf8.h"

namespace host {

namespace {

// Window patterns are labels with an optional "*" wildcard.
bool label_matches(std::string_view pattern, std::string_view label) {
    if (pattern == "*") return true;
    // Only the first star is a wildcard; a later one is compared literally as part of the tail.
    auto star = pattern.find('*');
    if (star == std::string_view::npos) return pattern == label;
    auto head = pattern.substr(0, star);
    auto tail = pattern.substr(star + 1);
    // The length test stops head and tail from sharing characters: "ab*ba" does not match "aba",
    // since 3 is less than 4. It also keeps the subtraction below from wrapping around.
    return label.size() >= head.size() + tail.size() && label.substr(0, head.size()) == head &&
           label.substr(label.size() - tail.size()) == tail;
}

}  // namespace

bool is_plugin_key(std::string_view cmd) {
    if (cmd.substr(0, 7) != "plugin:") return false;
    auto bar = cmd.find('|');
    // Both names must be non-empty: "plugin:|x" has its bar at 7 and "plugin:sql|" ends at its
    // bar, so both fail. Dispatch relies on this when it cuts the key at fixed offsets.
    return bar != std::string_view::npos && bar > 7 && bar + 1 < cmd.size();
}

Result<const Grant*> check_access(const AccessList& acl, const std::string& key, const CallSource& source) {
    auto it = acl.commands.find(key);
    if (it == acl.commands.end()) return error(fmt::format("{} not allowed. Command not found", echoed(key)));
    for (const Grant& g : it->second) {
        // A grant whose context is "local" is skipped for remote callers; a grant with another
        // context is judged by its window patterns alone.
        if (g.context == "local" && !source.local) continue;
        for (const auto& pattern : g.windows) {
            if (label_matches(pattern, source.window_label)) return &g;
        }
    }
    return error(fmt::format("{} not allowed on window \"{}\"{}", echoed(key), source.window_label,
                             source.local ? "" : " from remote content"));
}

}  // namespace host
