#pragma once
// The socket under the single-instance plugin: claiming the one running
// instance of a user, and reading what later starts send to it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

namespace host::single_instance {

// This process is the running instance: `fd` listens (non-blocking) and is
// the caller's to keep.
struct Running {
    int fd = -1;
};
// Another instance of this user runs and has been sent the message.
struct HandedOver {};
// Neither: the program runs on without the socket, for the reason given.
struct Unavailable {
    std::string why;
};
using Claim = std::variant<Running, HandedOver, Unavailable>;

// Binds `socket` or, when a live instance of this user holds it, sends it
// `message`. Of several starts at the same moment exactly one ends up Running:
// the whole claim runs under a lock file beside the socket, so a socket left
// by an ended process is removed only while nobody else can be between
// binding and listening.
[[nodiscard]] Claim claim(const std::filesystem::path& socket, const std::string& message);

// Reads the connections that reach `listen_fd` on the main loop without ever
// waiting there: each message is collected as it arrives and handed to
// `on_message` once its sender has finished. A sender of another user gets
// nothing; one that has not finished within `deadline` of connecting, or
// sends more than a mebibyte, is dropped, with a warning.
void serve(int listen_fd, std::function<void(std::string message)> on_message,
           std::chrono::milliseconds deadline = std::chrono::seconds(2));

}  // namespace host::single_instance
