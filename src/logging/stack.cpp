/*
 * Walks the calling thread's stack with glibc's backtrace and turns it into numbered text lines.
 * capture_stack gathers the frames, and readable_frame rewrites each symbol string, returning it
 * unchanged when the parentheses are missing.
 */
#include "src/logging/stack.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include <fmt/format.h>

namespace hol_vane_lib::logging {

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// backtrace_symbols gives "module(mangled+0x1a) [0xaddr]"; turn the mangled part
// into a readable name when it is a C++ symbol.
std::string readable_frame(std::string_view raw) {
    const auto open = raw.find('(');
    const auto close = raw.find(')', open == std::string_view::npos ? 0 : open);
    if (open == std::string_view::npos || close == std::string_view::npos) return std::string(raw);
    std::string_view module = raw.substr(0, open);
    std::string_view inside = raw.substr(open + 1, close - open - 1);
    std::string_view rest = raw.substr(close + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // For "main+0x1a" this gives symbol "main" and offset "+0x1a"; without a '+', the whole text
    // becomes the symbol.
    const auto plus = inside.find('+');
    std::string symbol(inside.substr(0, plus));
    std::string_view offset = plus == std::string_view::npos ? std::string_view{} : inside.substr(plus);
    // Without a symbol the offset is from the start of the module.
    if (symbol.empty()) return fmt::format("?? ({}{}) {}", module, offset, rest);
    int status = 0;
    std::unique_ptr<char, FreeDeleter> demangled(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status));
    // A plain C name fails to demangle and keeps its spelling.
    if (status == 0 && demangled) symbol = demangled.get();
    return fmt::format("{}{} ({}) {}", symbol, offset, module, rest);
}

}  // namespace

std::string capture_stack() {
    constexpr int kMaxFrames = 64;
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // One malloc block holds the pointers and their strings, so only the array is freed.
    std::unique_ptr<char*, FreeDeleter> symbols(backtrace_symbols(frames, count));
    std::string out;
    // Frame 0 is this function, so frame 1 prints as 0 and at most 63 lines result.
    for (int i = 1; i < count; ++i) {
        if (!out.empty()) out.push_back('\n');
        // Null when memory runs out; raw addresses are still listed.
        if (symbols)
            out += fmt::format("{:3}: {}", i - 1, readable_frame(symbols.get()[i]));
        else
            out += fmt::format("{:3}: [{}]", i - 1, frames[i]);
    }
    return out;
}

}  // namespace hol_vane_lib::logging
