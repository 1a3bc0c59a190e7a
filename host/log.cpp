#include "host/log.h"

namespace host::log {

namespace {
Sink& sink() {
    static Sink s;
    return s;
}
}  // namespace

const char* level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
        case Level::Off: break;
    }
    return "OFF";
}

void set_sink(Sink s) { sink() = std::move(s); }

void write(Level level, std::string_view target, std::string_view message) {
    auto& s = sink();
    if (s) s(level, target, message);
}

}  // namespace host::log
