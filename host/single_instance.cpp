#include "host/single_instance.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/log.h"
#include "platform/dirs.h"

namespace host {

namespace {

constexpr const char* kTarget = "host::single_instance";

std::filesystem::path socket_path(const std::string& identifier) {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    if (rt && *rt == '/') return std::filesystem::path(rt) / identifier / "instance.sock";
    return std::filesystem::path("/tmp") / (identifier + "-" + std::to_string(getuid())) / "instance.sock";
}

struct Listener {
    App* app = nullptr;
    int fd = -1;
    SecondInstanceFn on_second;
};

// Whether the process at the other end of a connected socket runs as this user.
bool is_own_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    auto s = path.string();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::copy(s.begin(), s.end(), addr.sun_path);
    return true;
}

gboolean on_connection(gint fd, GIOCondition, gpointer data) {
    auto* l = static_cast<Listener*>(data);
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return G_SOURCE_CONTINUE;
    // Only this user's own processes may ask for the panel.
    if (!is_own_user(c)) {
        HV_WARN(kTarget, "refused a connection from another user");
        close(c);
        return G_SOURCE_CONTINUE;
    }
    timeval tv{1, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string msg;
    char buf[4096];
    for (;;) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0 || msg.size() > (1 << 20)) break;
        msg.append(buf, static_cast<std::size_t>(n));
    }
    close(c);
    Json j = Json::parse(msg, nullptr, false);
    std::vector<std::string> args;
    std::string cwd;
    if (j.is_object()) {
        if (j.contains("args") && j["args"].is_array())
            for (auto& a : j["args"])
                if (a.is_string()) args.push_back(a.get<std::string>());
        if (j.contains("cwd") && j["cwd"].is_string()) cwd = j["cwd"].get<std::string>();
    }
    l->on_second(*l->app, std::move(args), std::move(cwd));
    return G_SOURCE_CONTINUE;
}

}  // namespace

Plugin single_instance_plugin(SecondInstanceFn on_second, std::vector<std::string> argv) {
    Plugin p;
    p.name = "single-instance";
    p.init = [on_second = std::move(on_second), argv = std::move(argv)](App& app) -> Result<void> {
        // The log starts after this plugin, so what goes wrong here is told on standard error.
        auto path = socket_path(app.context().identity.identifier);
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        chmod(path.parent_path().c_str(), 0700);
        sockaddr_un addr;
        if (!fill_address(path, addr)) {
            std::fprintf(stderr, "single-instance: socket path too long, running without it: %s\n", path.c_str());
            return success();
        }

        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (connected && !is_own_user(probe)) {
            // Not our running instance: hand it nothing and do not end for it.
            std::fprintf(stderr, "single-instance: %s is held by another user; not handing over to it\n",
                         path.c_str());
        } else if (connected) {
            char cwd[4096] = {0};
            Json msg{{"args", argv}, {"cwd", getcwd(cwd, sizeof cwd) ? cwd : ""}};
            std::string text = msg.dump();
            ssize_t off = 0;
            while (off < static_cast<ssize_t>(text.size())) {
                ssize_t n = write(probe, text.data() + off, text.size() - off);
                if (n <= 0) break;
                off += n;
            }
            close(probe);
            std::exit(0);
        }
        if (probe >= 0) close(probe);

        // Nobody answers: a socket file left by an ended process is stale.
        unlink(path.c_str());
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
            std::fprintf(stderr, "single-instance: unavailable, running without it: %s\n",
                         platform::error_text(errno).c_str());
            if (fd >= 0) close(fd);
            return success();
        }
        auto* l = new Listener{&app, fd, on_second};  // lives as long as the process
        g_unix_fd_add(fd, G_IO_IN, on_connection, l);
        return success();
    };
    return p;
}

}  // namespace host
