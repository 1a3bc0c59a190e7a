#pragma once
// Where the program keeps its files, and where it runs from.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// $XDG_CONFIG_HOME/<identifier>, default ~/.config/<identifier> (not created here).
std::filesystem::path config_dir(const std::string& identifier);

// $XDG_DATA_HOME/<identifier>/logs, default ~/.local/share/<identifier>/logs (not created here).
std::filesystem::path log_dir(const std::string& identifier);

// The running executable's path (/proc/self/exe), or none.
std::optional<std::filesystem::path> exe_path();

// The system's text for an errno value, a blank and the code in parentheses: "No such file or directory (2)".
std::string error_text(int err);

}  // namespace platform
