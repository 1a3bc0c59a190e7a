/*
 * Claims the one running instance during the plugin's init, and either ends this process or turns
 * later starts into callbacks. Init derives a per-user socket path, packs its arguments and
 * working directory as JSON and gives both to claim(). If this process wins, serve() collects
 * later starts' messages on the main loop and deliver() unpacks each one.
 */
#include "host/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <variant>

#include "host/single_instance_socket.h"

namespace host {

namespace {

std::filesystem::path socket_path(const std::string& identifier) {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to /tmp, where the uid keeps users apart:
    // "app" with uid 1000 gives /tmp/app-1000/instance.sock.
    if (rt && *rt == '/') return std::filesystem::path(rt) / identifier / "instance.sock";
    return std::filesystem::path("/tmp") / (identifier + "-" + std::to_string(getuid())) / "instance.sock";
}

// The second start's message: {"args": [...], "cwd": "..."}; anything else
// still counts as a second start, with nothing in it.
void deliver(App& app, const SecondInstanceFn& on_second, const std::string& text) {
    // With exceptions off, malformed text parses to a discarded value, which is no object, so both
    // fields stay empty.
    Json j = Json::parse(text, nullptr, false);
    std::vector<std::string> args;
    std::string cwd;
    if (j.is_object()) {
        if (j.contains("args") && j["args"].is_array())
            for (auto& a : j["args"])
                if (a.is_string()) args.push_back(a.get<std::string>());
        if (j.contains("cwd") && j["cwd"].is_string()) cwd = j["cwd"].get<std::string>();
    }
    on_second(app, std::move(args), std::move(cwd));
}

}  // namespace

Plugin single_instance_plugin(SecondInstanceFn on_second, std::vector<std::string> argv) {
    Plugin p;
    p.name = "single-instance";
    p.init = [on_second = std::move(on_second), argv = std::move(argv)](App& app) -> Result<void> {
        // The log starts after this plugin, so what goes wrong here is told on standard error.
        auto path = socket_path(app.context().identity.identifier);
        std::error_code ec;
        // A failure here surfaces in claim(), which cannot open its lock file without the
        // directory and answers Unavailable.
        std::filesystem::create_directories(path.parent_path(), ec);
        chmod(path.parent_path().c_str(), 0700);
        char cwd[4096] = {0};
        const std::string message = Json{{"args", argv}, {"cwd", getcwd(cwd, sizeof cwd) ? cwd : ""}}.dump();
        auto claimed = single_instance::claim(path, message);
        if (std::holds_alternative<single_instance::HandedOver>(claimed)) std::exit(0);
        if (auto* no = std::get_if<single_instance::Unavailable>(&claimed)) {
            std::fprintf(stderr, "single-instance: %s\n", no->why.c_str());
            return success();
        }
        // The handler holds app by reference, so app must outlive the main loop's use of it.
        single_instance::serve(std::get<single_instance::Running>(claimed).fd,
                               [&app, on_second](const std::string& text) { deliver(app, on_second, text); });
        return success();
    };
    return p;
}

}  // namespace host
