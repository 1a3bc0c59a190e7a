#include "src/logging/logging.h"

#include <system_error>

#include <fmt/format.h>

#include "host/app.h"
#include "host/args.h"
#include "host/utf8.h"
#include "platform/dirs.h"
#include "src/logging/file.h"
#include "src/logging/stack.h"
#include "src/panic.h"

namespace hol_vane_lib::logging {

namespace fs = std::filesystem;
using host::log::Level;

namespace {

constexpr const char* kLiveStem = "holvane";

}  // namespace

base::Result<void> start_log(const fs::path& log_folder, const PortableLog& portable, const Clock& clock) {
    auto targets = std::make_shared<LogTargets>(clock);
    auto live = RotatingFile::open(log_folder, kLiveStem, clock);
    if (!live) return base::error(live.error());
    targets->add(std::move(live).value());
    targets->add(std::make_unique<StdoutTarget>());
    if (const auto* copy = std::get_if<PortableAvailable>(&portable)) {
        auto file = RotatingFile::open(copy->dir, kPortableStem, clock);
        if (!file) return base::error(file.error());
        targets->add(std::move(file).value());
    }
    install_sink(std::move(targets));
    host::log::set_max_level(Level::Debug);
    return base::success();
}

host::Plugin build_log_plugin() {
    host::Plugin plugin;
    plugin.name = "log";
    const PortableLog& portable = PORTABLE_LOG();
    plugin.init = [portable](host::App& app) -> base::Result<void> {
        return start_log(platform::log_dir(app.context().identity.identifier), portable);
    };
    plugin.commands["log"] = [](host::App&, host::Invocation& inv) {
        if (auto written = write_page_record(inv); !written)
            inv.reply.err(written.error());
        else
            inv.reply.ok(nullptr);
    };
    return plugin;
}

base::Result<void> write_page_record(const host::Invocation& inv) {
    host::Args args(inv);
    auto level_arg = args.integer("level");
    if (!level_arg) return base::error(level_arg.error());
    auto message = args.text("message");
    if (!message) return base::error(message.error());
    auto location = args.optional_text("location");
    if (!location) return base::error(location.error());
    std::string target = "webview";
    if (location.value()) target += "::" + *location.value();
    Level level;
    switch (level_arg.value()) {
        case 1: level = Level::Trace; break;
        case 2: level = Level::Debug; break;
        case 3: level = Level::Info; break;
        case 4: level = Level::Warn; break;
        case 5: level = Level::Error; break;
        default:
            return base::error(
                fmt::format("invalid args `level` for command `{}`: expected a level from 1 to 5, got {}", inv.cmd,
                            level_arg.value()));
    }
    // The page filters its own lines; only the plugin level (no Trace) applies here.
    host::log::write(level, target, message.value());
    return base::success();
}

base::Result<void> set_log_level(std::string_view word) {
    Level level;
    if (word == "error")
        level = Level::Error;
    else if (word == "warn")
        level = Level::Warn;
    else if (word == "info")
        level = Level::Info;
    else if (word == "debug")
        level = Level::Debug;
    else
        return base::error(fmt::format("unknown log level: {}", host::echoed(word)));
    HV_INFO(kTarget, "[log] level set to {}", word);
    host::log::set_max_level(level);
    return base::success();
}

void report_portable_log() { report_portable_log(PORTABLE_LOG()); }

void report_portable_log(const PortableLog& state) {
    if (const auto* on = std::get_if<PortableAvailable>(&state)) {
        const fs::path copy = on->dir / (std::string(kPortableStem) + ".log");
        HV_INFO(kTarget, "[log] {} found, the log is also written to {}", kPortableFlag, copy.string());
    } else if (const auto* off = std::get_if<PortableUnavailable>(&state)) {
        HV_WARN(kTarget, "[log] portable log unavailable: cannot open {}: {}", off->path.string(), off->error);
    }
}

std::optional<fs::path> exe_dir() {
    auto exe = platform::exe_path();
    if (!exe) return std::nullopt;
    fs::path dir = exe->parent_path();
    if (dir.empty()) return std::nullopt;
    return dir;
}

bool flag_file_exists(std::string_view name) {
    auto dir = exe_dir();
    if (!dir) return false;
    std::error_code ec;
    return fs::is_regular_file(*dir / fs::path(name), ec);
}

void panic_hook(const std::string& description, const std::function<void(const std::string&)>& previous) {
    // Taken before anything else so the frames are those of the panic, and
    // always, whether or not the log is running yet. A panic that unwound to
    // its thread's start brings the stack of the place where it was raised.
    const std::string stack = raised_stack().empty() ? capture_stack() : raised_stack();
    HV_ERROR(kTarget, "[panic] {}\n{}", description, stack);
    if (previous) previous(description);
}

}  // namespace hol_vane_lib::logging
