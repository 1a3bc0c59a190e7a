// plugin:path — the application's directories and path arithmetic on texts.
#include <filesystem>

#include "host/args.h"
#include "host/plugins/core.h"
#include "platform/dirs.h"

namespace host::plugins {

namespace fs = std::filesystem;

namespace {

// Directory kinds the page may ask for, by the numbers of the page library's enum.
enum BaseDirectory {
    // These numbers arrive from the page as the "directory" argument, so changing one here alone
    // would make the page get another directory or an error.
    kAppConfig = 13,
    kAppData = 14,
    kAppLocalData = 15,
    kAppCache = 16,
    kAppLog = 17,
    kHome = 21,
    kTemp = 12,
};

// Maps a kind to a directory path; a number outside the enum gives an error, which
// resolve_directory passes on to the page.
Result<fs::path> directory(App& app, int kind) {
    const auto& id = app.context().identity.identifier;
    // An unset or empty HOME falls back to /tmp, so the result is never an empty path.
    auto home = [] {
        const char* h = std::getenv("HOME");
        return fs::path(h && *h ? h : "/tmp");
    };
    switch (kind) {
        // Configuration and data share one directory.
        case kAppConfig:
        case kAppData: return platform::config_dir(id);
        case kAppLocalData: return platform::log_dir(id).parent_path();
        case kAppLog: return platform::log_dir(id);
        case kAppCache: {
            // Only an absolute XDG_CACHE_HOME counts; with it unset, empty or relative,
            // HOME=/home/u and id "demo" give /home/u/.cache/demo.
            const char* c = std::getenv("XDG_CACHE_HOME");
            return (c && *c == '/' ? fs::path(c) : home() / ".cache") / id;
        }
        case kHome: return home();
        case kTemp: return fs::temp_directory_path();
        default: return error("unknown directory kind " + std::to_string(kind));
    }
}

}  // namespace

Plugin path_plugin() {
    Plugin p;
    p.name = "path";
    auto& c = p.commands;
    c["resolve_directory"] = [](App& app, Invocation& inv) {
        Args args(inv);
        auto kind = args.int32("directory");
        if (!kind) return inv.reply.err(kind.error());
        auto dir = directory(app, kind.value());
        if (!dir) return inv.reply.err(dir.error());
        fs::path out = dir.value();
        // "path" is optional: when it is missing or not a text, the directory itself is the
        // answer.
        if (const Json* sub = args.find("path"); sub && sub->is_string()) out /= sub->get<std::string>();
        inv.reply.ok(out.lexically_normal().string());
    };
    c["join"] = [](App&, Invocation& inv) {
        auto parts = Args(inv).array("paths");
        if (!parts) return inv.reply.err(parts.error());
        fs::path out;
        for (const auto& s : parts.value()) {
            if (!s.is_string()) return inv.reply.err("invalid args `paths` for command `join`: expected texts");
            out /= s.get<std::string>();
        }
        // Normalizing works on the text alone and never reads the disk: "a", "b/..", "c" give
        // "a/c" even if b is a link. An empty list answers an empty text.
        inv.reply.ok(out.lexically_normal().string());
    };
    c["normalize"] = [](App&, Invocation& inv) {
        auto s = Args(inv).text("path");
        if (!s) return inv.reply.err(s.error());
        inv.reply.ok(fs::path(s.value()).lexically_normal().string());
    };
    c["resolve"] = [](App&, Invocation& inv) {
        auto parts = Args(inv).array("paths");
        if (!parts) return inv.reply.err(parts.error());
        // Starting from the working directory makes relative parts absolute; an absolute part
        // replaces what was gathered before it, so "a", "/b", "c" give "/b/c". Unlike in join,
        // parts that are not texts are skipped.
        fs::path out = fs::current_path();
        for (const auto& s : parts.value())
            if (s.is_string()) out /= s.get<std::string>();
        inv.reply.ok(out.lexically_normal().string());
    };
    c["dirname"] = [](App&, Invocation& inv) {
        auto s = Args(inv).text("path");
        if (!s) return inv.reply.err(s.error());
        inv.reply.ok(fs::path(s.value()).parent_path().string());
    };
    c["basename"] = [](App&, Invocation& inv) {
        Args args(inv);
        auto s = args.text("path");
        if (!s) return inv.reply.err(s.error());
        std::string base = fs::path(s.value()).filename().string();
        if (const Json* e = args.find("ext"); e && e->is_string()) {
            std::string ext = e->get<std::string>();
            // The name must be longer than the ending, so "notes.txt" with ".txt" gives "notes" (9
            // - 4 = 5 characters), while a file named just ".txt" keeps its name.
            if (!ext.empty() && base.size() > ext.size() &&
                base.compare(base.size() - ext.size(), ext.size(), ext) == 0)
                base.resize(base.size() - ext.size());
        }
        inv.reply.ok(base);
    };
    c["extname"] = [](App&, Invocation& inv) {
        auto s = Args(inv).text("path");
        if (!s) return inv.reply.err(s.error());
        std::string ext = fs::path(s.value()).extension().string();
        // A leading dot starts no extension, so ".profile" is answered with this error; "a.tar.gz"
        // gives "gz".
        if (ext.empty()) return inv.reply.err("path has no extension");
        // The extension is not empty here and starts with its dot, which is dropped.
        inv.reply.ok(ext.substr(1));
    };
    c["is_absolute"] = [](App&, Invocation& inv) {
        auto s = Args(inv).text("path");
        if (!s) return inv.reply.err(s.error());
        inv.reply.ok(fs::path(s.value()).is_absolute());
    };
    return p;
}

}  // namespace host::plugins
