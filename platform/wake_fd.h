#pragma once
// A wake-up descriptor: one thread waits for it in poll(), any other thread
// posts to it to make that wait end at once.
#include <memory>

#include "base/pass_key.h"
#include "base/result.h"

namespace platform {

class WakeFd {
public:
    [[nodiscard]] static base::Result<std::shared_ptr<WakeFd>> create();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    // Makes the descriptor readable; the error is the system's text with its code.
    [[nodiscard]] base::Result<void> post();
    // True (and consumed) when something was posted since the last call.
    [[nodiscard]] bool take();
    [[nodiscard]] int fd() const { return fd_; }

    WakeFd(base::PassKey<WakeFd>, int fd) : fd_(fd) {}

private:
    int fd_;
};

}  // namespace platform
