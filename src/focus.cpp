#include "src/focus.h"

#include <unistd.h>

#include <memory>
#include <mutex>

#include "host/log.h"

namespace hol_vane_lib::focus {

namespace {

constexpr const char* kTarget = "hol_vane_lib::focus";

std::uint32_t own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace

platform::WindowSystem* main_thread_windows() {
    static std::unique_ptr<platform::WindowSystem> windows;
    static std::once_flag once;
    std::call_once(once, [] {
        auto opened = platform::WindowSystem::open();
        if (opened) {
            windows = std::move(opened.value());
        } else {
            HV_ERROR(kTarget, "[focus] cannot connect to the X server: {}", opened.error());
        }
    });
    return windows.get();
}

WindowHandleSource main_window_handle(host::App& app) {
    return [&app]() -> base::Result<unsigned long> {
        if (!app.main_window()) return base::error("the window main does not exist");
        return app.main_xid();
    };
}

void remember_foreground(Desktop desktop, ForegroundState& state, bool quiet) {
    const unsigned long fg = desktop.windows.foreground_window();
    const std::uint32_t pid = fg ? desktop.windows.window_process(fg) : 0;
    const unsigned long old = state.hwnd.load();
    if (fg == 0 || pid == desktop.own_pid) {
        if (!quiet) HV_DEBUG(kTarget, "[focus] foreground window {:#x} not remembered, keeping {:#x}", fg, old);
        return;
    }
    state.hwnd.exchange(fg);
    if (fg != old) {
        HV_INFO(kTarget, "[focus] remembered foreground window {:#x}", fg);
    } else if (!quiet) {
        HV_DEBUG(kTarget, "[focus] foreground window {:#x} is the remembered one already", fg);
    }
}

bool take_foreground(Desktop desktop, const WindowHandleSource& window) {
    auto handle = window();
    if (!handle) {
        HV_ERROR(kTarget, "[focus] cannot ask for the foreground, no window handle: {}", handle.error());
        return false;
    }
    const unsigned long own = handle.value();
    if (own == 0) {
        HV_WARN(kTarget, "[focus] the window manager refused to make the panel the foreground window");
        return false;
    }
    if (own == desktop.windows.foreground_window()) {
        HV_INFO(kTarget, "[focus] the panel is the foreground window already (asked: false)");
        return true;
    }
    if (desktop.windows.make_foreground(own, kForegroundWait)) {
        HV_INFO(kTarget, "[focus] the window manager made the panel the foreground window (asked: true)");
        return true;
    }
    HV_WARN(kTarget, "[focus] the window manager refused to make the panel the foreground window");
    return false;
}

bool restore_foreground(Desktop desktop, ForegroundState& state) {
    const unsigned long h = state.hwnd.load();
    if (h == 0) {
        HV_DEBUG(kTarget, "[focus] nothing to restore, no window remembered");
        return false;
    }
    if (!desktop.windows.window_exists(h)) {
        HV_WARN(kTarget, "[focus] remembered window {:#x} no longer exists", h);
        state.hwnd.exchange(0);
        return false;
    }
    if (desktop.windows.make_foreground(h, kForegroundWait)) {
        HV_INFO(kTarget, "[focus] restored foreground window {:#x}", h);
        return true;
    }
    HV_WARN(kTarget, "[focus] _NET_ACTIVE_WINDOW refused for window {:#x}", h);
    return false;
}

bool panel_is_foreground(Desktop desktop, const WindowHandleSource& window) {
    auto handle = window();
    if (!handle || handle.value() == 0) return false;
    return handle.value() == desktop.windows.foreground_window();
}

// Without a connection to the X server nothing is in front; a remembered
// window is kept, since it may well still exist.
void remember_foreground(ForegroundState& state, bool quiet) {
    if (auto* ws = main_thread_windows()) return remember_foreground(Desktop{*ws, own_process_id()}, state, quiet);
    if (!quiet)
        HV_DEBUG(kTarget, "[focus] foreground window {:#x} not remembered, keeping {:#x}", 0ul, state.hwnd.load());
}

bool take_foreground(host::App& app) {
    if (auto* ws = main_thread_windows()) return take_foreground(Desktop{*ws, own_process_id()}, main_window_handle(app));
    HV_WARN(kTarget, "[focus] the window manager refused to make the panel the foreground window");
    return false;
}

bool restore_foreground(ForegroundState& state) {
    if (auto* ws = main_thread_windows()) return restore_foreground(Desktop{*ws, own_process_id()}, state);
    const unsigned long h = state.hwnd.load();
    if (h == 0) {
        HV_DEBUG(kTarget, "[focus] nothing to restore, no window remembered");
        return false;
    }
    HV_WARN(kTarget, "[focus] _NET_ACTIVE_WINDOW refused for window {:#x}", h);
    return false;
}

bool panel_is_foreground(host::App& app) {
    if (auto* ws = main_thread_windows()) return panel_is_foreground(Desktop{*ws, own_process_id()}, main_window_handle(app));
    return false;
}

}  // namespace hol_vane_lib::focus
