#include "host/log.h"

namespace host::log {

namespace {
// Never destroyed: threads that are not joined (the key hook, the trigger
// forwarder, tasks) may still log while the process ends, after static
// destruction would have torn the sink and its files down under them.
Sink& sink() {
    static auto* s = new Sink;
    return *s;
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
