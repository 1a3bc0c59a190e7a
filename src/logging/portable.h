#pragma once
// The optional copy of the log beside the executable, switched on by a
// `portable.flag` file there.
#include <filesystem>
#include <string>
#include <variant>

namespace hol_vane_lib::logging {

struct PortableOff {};
struct PortableAvailable {
    std::filesystem::path dir;  // the folder that receives hol-vane.log
};
struct PortableUnavailable {
    std::filesystem::path path;  // the copy that could not be opened
    std::string error;           // the system's reason
};
using PortableLog = std::variant<PortableOff, PortableAvailable, PortableUnavailable>;

inline constexpr const char* kPortableFlag = "portable.flag";
inline constexpr const char* kPortableStem = "hol-vane";

// What a folder offers: Off without a regular `portable.flag` in it, else whether
// `hol-vane.log` can be opened there for appending (it is created when missing).
[[nodiscard]] PortableLog probe_portable_log(const std::filesystem::path& dir);

// The probe of the executable's folder; Off when that folder cannot be found.
[[nodiscard]] PortableLog portable_log_state();

// The state for the whole process: worked out by the first caller, the same ever after.
[[nodiscard]] const PortableLog& PORTABLE_LOG();

}  // namespace hol_vane_lib::logging
