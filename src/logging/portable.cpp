#include "src/logging/portable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/dirs.h"
#include "src/logging/file.h"
#include "src/logging/logging.h"

namespace hol_vane_lib::logging {

namespace fs = std::filesystem;

PortableLog probe_portable_log(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_regular_file(dir / kPortableFlag, ec)) return PortableOff{};
    const fs::path copy = dir / (std::string(kPortableStem) + ".log");
    // A trial open, so that a folder we cannot write leaves the copy out rather
    // than failing the whole log at start.
    // It opens the copy as the log will, never through a link.
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return PortableUnavailable{copy, platform::error_text(errno)};
    auto fd = open_private_append(dir_fd, copy.filename().string(), copy);
    ::close(dir_fd);
    if (!fd) {
        // The reason alone: the line that reports it names the path itself.
        const std::string prefix = "cannot open " + copy.string() + ": ";
        const std::string& text = fd.error();
        return PortableUnavailable{copy, text.starts_with(prefix) ? text.substr(prefix.size()) : text};
    }
    ::close(fd.value());
    return PortableAvailable{dir};
}

PortableLog portable_log_state() {
    auto dir = exe_dir();
    if (!dir) return PortableOff{};
    return probe_portable_log(*dir);
}

const PortableLog& PORTABLE_LOG() {
    // A function-local static: concurrent first readers wait for the one probe.
    static const PortableLog state = portable_log_state();
    return state;
}

}  // namespace hol_vane_lib::logging
