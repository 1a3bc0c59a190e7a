#include "platform/wake_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/dirs.h"

namespace platform {

base::Result<std::shared_ptr<WakeFd>> WakeFd::create() {
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return base::error("eventfd failed: " + error_text(errno));
    return std::make_shared<WakeFd>(base::PassKey<WakeFd>{}, fd);
}

WakeFd::~WakeFd() { ::close(fd_); }

base::Result<void> WakeFd::post() {
    const std::uint64_t one = 1;
    for (;;) {
        if (::write(fd_, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) return base::success();
        if (errno == EINTR) continue;
        // A counter already at its limit is still readable: the post is not lost.
        if (errno == EAGAIN) return base::success();
        return base::error("write to the wake-up descriptor failed: " + error_text(errno));
    }
}

bool WakeFd::take() {
    std::uint64_t count = 0;
    return ::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
}

}  // namespace platform
