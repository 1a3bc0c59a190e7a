#include "platform/dirs.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace platform {

namespace {
// An empty HOME counts as unset; both give /tmp.
std::filesystem::path home() {
    const char* h = std::getenv("HOME");
    return (h && *h) ? std::filesystem::path(h) : std::filesystem::path("/tmp");
}

std::filesystem::path xdg(const char* var, const char* fallback_under_home) {
    // With XDG_CONFIG_HOME set to "conf" and HOME to "/home/u", the result is "/home/u/.config".
    const char* v = std::getenv(var);
    // The XDG rules ignore relative values.
    if (v && *v == '/') return std::filesystem::path(v);
    return home() / fallback_under_home;
}
}  // namespace

std::filesystem::path config_dir(const std::string& identifier) {
    return xdg("XDG_CONFIG_HOME", ".config") / identifier;
}

std::filesystem::path log_dir(const std::string& identifier) {
    return xdg("XDG_DATA_HOME", ".local/share") / identifier / "logs";
}

std::optional<std::filesystem::path> exe_path() {
    // With the error code passed in, a failed read gives none and not an exception.
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

std::string error_text(int err) { return fmt::format("{} ({})", std::strerror(err), err); }

}  // namespace platform
