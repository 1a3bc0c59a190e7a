// Presses keys through XTest on request, for the page's trigger benchmark: each
// line on standard input names a key with its modifiers ("ctrl+F7"); the key is
// pressed and released, and the wall-clock time of the flushed press is printed
// in epoch microseconds, so that another process can take its own clock's
// reading of when the press arrived.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sys/time.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

long long epoch_us() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<long long>(tv.tv_sec) * 1000000LL + tv.tv_usec;
}

KeyCode code_of(Display* d, const std::string& name) {
    std::string n = name;
    if (n == "ctrl")
        n = "Control_L";
    else if (n == "shift")
        n = "Shift_L";
    else if (n == "alt")
        n = "Alt_L";
    const KeySym sym = XStringToKeysym(n.c_str());
    return sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
}

}  // namespace

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<KeyCode> keys;
        std::stringstream parts(line);
        std::string part;
        bool ok = true;
        while (std::getline(parts, part, '+')) {
            const KeyCode c = code_of(d, part);
            if (c == 0) ok = false;
            keys.push_back(c);
        }
        if (!ok || keys.empty()) {
            std::printf("error unknown key in %s\n", line.c_str());
            std::fflush(stdout);
            continue;
        }
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) XTestFakeKeyEvent(d, keys[i], True, CurrentTime);
        XSync(d, False);
        XTestFakeKeyEvent(d, keys.back(), True, CurrentTime);
        XFlush(d);
        const long long pressed = epoch_us();
        XSync(d, False);
        for (std::size_t i = keys.size(); i-- > 0;) XTestFakeKeyEvent(d, keys[i], False, CurrentTime);
        XSync(d, False);
        std::printf("pressed %lld\n", pressed);
        std::fflush(stdout);
    }
    XCloseDisplay(d);
    return 0;
}
