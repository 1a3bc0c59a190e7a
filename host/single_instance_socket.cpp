#include "host/single_instance_socket.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host/log.h"
#include "platform/dirs.h"

namespace host::single_instance {

namespace {

constexpr const char* kTarget = "host::single_instance";
constexpr std::size_t kMaxMessage = 1 << 20;
// A start that holds the claim lock is between two system calls; one that
// holds it this long has stopped, and waiting on would hang this start too.
constexpr auto kLockWait = std::chrono::seconds(5);

class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Whether the process at the other end of a connected socket runs as this user.
bool is_own_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool send_all(int fd, const std::string& text) {
    std::size_t off = 0;
    while (off < text.size()) {
        // A running instance that closes early must not end this start by SIGPIPE.
        ssize_t n = ::send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

bool lock_within(int fd, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= until) {
            errno = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct Connection;

struct Server {
    std::function<void(std::string)> on_message;
    std::chrono::milliseconds deadline;
    std::vector<std::unique_ptr<Connection>> open;  // accepted, message not complete yet
};

// One accepted connection, from its accept until its message is complete or
// it is dropped, with its two main-loop sources.
struct Connection {
    Server* server = nullptr;
    OwnedFd fd;
    std::string text;
    guint watch = 0;
    guint timer = 0;

    Connection(Server* s, int c) : server(s), fd(c) {}
    ~Connection() {
        if (watch) g_source_remove(watch);
        if (timer) g_source_remove(timer);
    }
};

// Closes the connection and removes its sources; `c` is gone afterwards.
void end(Connection* c) {
    auto& open = c->server->open;
    std::erase_if(open, [c](const auto& owned) { return owned.get() == c; });
}

gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    char buf[4096];
    for (;;) {
        ssize_t n = ::recv(c->fd.get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            c->text.append(buf, static_cast<std::size_t>(n));
            if (c->text.size() > kMaxMessage) {
                HV_WARN(kTarget, "dropped a connection whose message is longer than {} bytes", kMaxMessage);
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        if (n < 0) {
            HV_WARN(kTarget, "dropped a connection: {}", platform::error_text(errno));
            break;
        }
        // The sender closed its end: the message is whole.
        std::string text = std::move(c->text);
        auto* server = c->server;
        end(c);
        server->on_message(std::move(text));
        return G_SOURCE_REMOVE;
    }
    end(c);
    return G_SOURCE_REMOVE;
}

gboolean on_deadline(gpointer data) {
    auto* c = static_cast<Connection*>(data);
    HV_WARN(kTarget, "dropped a connection that did not finish its message within {} ms", c->server->deadline.count());
    c->timer = 0;  // this source ends with the return below
    end(c);
    return G_SOURCE_REMOVE;
}

gboolean on_connection(gint fd, GIOCondition, gpointer data) {
    auto* server = static_cast<Server*>(data);
    int accepted = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted < 0) return G_SOURCE_CONTINUE;
    auto c = std::make_unique<Connection>(server, accepted);
    // Only this user's own processes may ask for the panel.
    if (!is_own_user(accepted)) {
        HV_WARN(kTarget, "refused a connection from another user");
        return G_SOURCE_CONTINUE;
    }
    c->watch = g_unix_fd_add(accepted, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, c.get());
    c->timer = g_timeout_add(static_cast<guint>(server->deadline.count()), on_deadline, c.get());
    server->open.push_back(std::move(c));
    return G_SOURCE_CONTINUE;
}

}  // namespace

Claim claim(const std::filesystem::path& socket_path, const std::string& message) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string s = socket_path.string();
    if (s.size() >= sizeof addr.sun_path) return Unavailable{"socket path too long, running without it: " + s};
    std::copy(s.begin(), s.end(), addr.sun_path);
    const auto* address = reinterpret_cast<const sockaddr*>(&addr);

    auto lock_path = socket_path;
    lock_path.replace_filename("instance.lock");
    OwnedFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0 || !lock_within(lock.get(), kLockWait))
        return Unavailable{fmt::format("unavailable, running without it: cannot lock {}: {}", lock_path.string(),
                                       platform::error_text(errno))};

    // Binding is what claims the name; a connection is tried only when the name
    // is taken. Two rounds: the second follows the removal of a stale socket.
    for (int round = 0; round < 2; ++round) {
        OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.get() < 0) return Unavailable{"unavailable, running without it: " + platform::error_text(errno)};
        if (::bind(fd.get(), address, sizeof addr) == 0) {
            // Listening before the lock is released: a start that connects after
            // it never takes this socket for a stale one.
            if (::listen(fd.get(), 8) != 0) {
                const int err = errno;
                ::unlink(s.c_str());
                return Unavailable{"unavailable, running without it: " + platform::error_text(err)};
            }
            return Running{fd.release()};
        }
        if (errno != EADDRINUSE) return Unavailable{"unavailable, running without it: " + platform::error_text(errno)};

        OwnedFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (probe.get() < 0) return Unavailable{"unavailable, running without it: " + platform::error_text(errno)};
        if (::connect(probe.get(), address, sizeof addr) == 0) {
            // Not our running instance: hand it nothing and do not end for it.
            if (!is_own_user(probe.get())) return Unavailable{s + " is held by another user; not handing over to it"};
            if (!send_all(probe.get(), message))
                return Unavailable{"the running instance did not take the message, running without it: " +
                                   platform::error_text(errno)};
            return HandedOver{};
        }
        if (errno != ECONNREFUSED)
            return Unavailable{"unavailable, running without it: " + platform::error_text(errno)};
        // Nobody listens: the socket file was left by an ended process.
        ::unlink(s.c_str());
    }
    return Unavailable{"unavailable, running without it: the socket name stays taken"};
}

void serve(int listen_fd, std::function<void(std::string message)> on_message, std::chrono::milliseconds deadline) {
    auto server = std::make_unique<Server>(Server{std::move(on_message), deadline});
    g_unix_fd_add(listen_fd, G_IO_IN, on_connection, server.release());  // lives as long as the process
}

}  // namespace host::single_instance
