// plugin:os — what the page may know of the system (no host name).
#include <sys/utsname.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "host/plugins/core.h"

namespace host::plugins {

namespace {

std::string locale_tag() {
    // LC_ALL, LC_MESSAGES, LANG in that order, as the C library resolves them: "ru_RU.UTF-8" -> "ru-RU".
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string s(v);
        if (s == "C" || s == "POSIX") return "en-US";
        s = s.substr(0, s.find_first_of(".@"));
        for (auto& ch : s)
            if (ch == '_') ch = '-';
        return s;
    }
    return "en-US";
}

}  // namespace

Plugin os_plugin() {
    Plugin p;
    p.name = "os";
    p.commands["platform"] = [](App&, Invocation& inv) { inv.reply.ok("linux"); };
    p.commands["os_type"] = [](App&, Invocation& inv) { inv.reply.ok("linux"); };
    p.commands["family"] = [](App&, Invocation& inv) { inv.reply.ok("unix"); };
    p.commands["exe_extension"] = [](App&, Invocation& inv) { inv.reply.ok(""); };
    p.commands["arch"] = [](App&, Invocation& inv) {
        utsname u{};
        uname(&u);
        inv.reply.ok(std::string(u.machine));
    };
    p.commands["version"] = [](App&, Invocation& inv) {
        utsname u{};
        uname(&u);
        inv.reply.ok(std::string(u.release));
    };
    p.commands["locale"] = [](App&, Invocation& inv) { inv.reply.ok(locale_tag()); };
    return p;
}

}  // namespace host::plugins
