#include "src/focus.h"

#include <glib.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "host/log.h"

namespace hol_vane_lib::focus {

namespace {

constexpr const char* kTarget = "hol_vane_lib::focus";

std::uint32_t own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

// Looks at `look` every kForegroundPoll on the main loop until it answers
// `until` or `span` has passed, and settles with the last look. The window
// manager acts on a request in its own time; the loop keeps serving the page
// meanwhile.
void poll_for(std::function<bool()> look, bool until, std::chrono::milliseconds span,
              std::function<void(bool)> settle) {
    struct Wait {
        std::function<bool()> look;
        bool until;
        std::function<void(bool)> settle;
        std::chrono::steady_clock::time_point deadline;
    };
    auto wait = std::make_unique<Wait>(
        Wait{std::move(look), until, std::move(settle), std::chrono::steady_clock::now() + span});
    g_timeout_add(
        static_cast<guint>(kForegroundPoll.count()),
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Wait*>(data);
            const bool seen = w->look();
            if (seen != w->until && std::chrono::steady_clock::now() < w->deadline) return G_SOURCE_CONTINUE;
            std::unique_ptr<Wait> owned(w);
            owned->settle(seen);
            return G_SOURCE_REMOVE;
        },
        wait.release());  // the timeout owns it until it settles
}

// True as soon as `arrived` holds, now or within kForegroundWait.
void await_foreground(std::function<bool()> arrived, std::function<void(bool)> settle) {
    if (arrived()) return settle(true);
    poll_for(std::move(arrived), true, kForegroundWait, std::move(settle));
}

// False at the first look within kForegroundHold at which `holds` fails.
void await_steady(std::function<bool()> holds, std::function<void(bool)> settle) {
    poll_for(std::move(holds), false, kForegroundHold, std::move(settle));
}

// Keys go to the window with the focus only while no client holds them grabbed.
bool receives_keys(platform::WindowSystem& windows, unsigned long window) {
    // Being the foreground window is not enough, as the input focus can be elsewhere. Grabs are
    // not checked here; take_foreground does that itself.
    return windows.foreground_window() == window && windows.holds_input_focus(window);
}

// A grab of the toolkit's own (the list of a drop-down, which GTK shows as a
// menu that grabs the keyboard) keeps the keys in this program: it is not
// another program's. Asked first, since the probe of keyboard_grabbed sends
// the focused window focus events of a grab, which some games answer by
// letting the pointer go.
bool foreign_grab(Desktop desktop) { return !desktop.toolkit_grab() && desktop.windows.keyboard_grabbed(); }

void refused_take() { HV_WARN(kTarget, "[focus] the window manager refused to make the panel the foreground window"); }

void grabbed_take() {
    HV_WARN(kTarget, "[focus] another program holds the keyboard grabbed, the keys would not reach the panel");
}

void lost_take() {
    HV_WARN(kTarget, "[focus] the panel had the foreground only for a moment: another window took the focus back");
}

}  // namespace

platform::WindowSystem* main_thread_windows() {
    // Static, so the pointer handed out stays valid for callbacks that run after the caller has
    // returned. Opening is tried once per process: after a failure every later call gets null
    // without a new attempt.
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
    // The window is looked up at each call and not when the source is made, so the source may be
    // created before the window exists. It holds `app` by reference and must not outlive it.
    return [&app]() -> base::Result<unsigned long> {
        if (!app.main_window()) return base::error("the window main does not exist");
        return app.main_xid();
    };
}

void remember_foreground(Desktop desktop, ForegroundState& state, bool quiet) {
    const unsigned long fg = desktop.windows.foreground_window();
    const std::uint32_t pid = fg ? desktop.windows.window_process(fg) : 0;
    const unsigned long old = state.hwnd.load();
    // Neither "no window" nor one of our own may replace the stored window, or restoring would
    // have nothing to go to or would lead back to the panel. With the game stored and the panel in
    // front, the game stays stored.
    if (fg == 0 || pid == desktop.own_pid) {
        if (!quiet) HV_DEBUG(kTarget, "[focus] foreground window {:#x} not remembered, keeping {:#x}", fg, old);
        return;
    }
    state.hwnd.exchange(fg);
    // A new window is logged even when `quiet` is set; the flag silences only the lines about
    // nothing having changed.
    if (fg != old) {
        HV_INFO(kTarget, "[focus] remembered foreground window {:#x}", fg);
    } else if (!quiet) {
        HV_DEBUG(kTarget, "[focus] foreground window {:#x} is the remembered one already", fg);
    }
}

void take_foreground(Desktop desktop, const WindowHandleSource& window, Answer answer) {
    auto handle = window();
    if (!handle) {
        HV_ERROR(kTarget, "[focus] cannot ask for the foreground, no window handle: {}", handle.error());
        return answer(false);
    }
    const unsigned long own = handle.value();
    if (own == 0) {
        refused_take();
        return answer(false);
    }
    platform::WindowSystem& windows = desktop.windows;
    // A grab keeps the keys from the panel whether or not it has the focus;
    // checked before asking, so that the focus is not moved for nothing.
    if (foreign_grab(desktop)) {
        grabbed_take();
        return answer(false);
    }
    if (receives_keys(windows, own)) {
        HV_INFO(kTarget, "[focus] the panel is the foreground window already (asked: false)");
        return answer(true);
    }
    // The toolkit's own pop-up lies above the window while it holds its grab;
    // raising the window would hide the list the player is choosing from.
    const bool raise = !desktop.toolkit_grab();
    if (!windows.request_foreground(own, raise).sent) {
        refused_take();
        return answer(false);
    }
    await_foreground([ws = &windows, own] { return receives_keys(*ws, own); },
                     [desktop, own, answer = std::move(answer)](bool arrived) mutable {
                         if (!arrived) {
                             refused_take();
                             return answer(false);
                         }
                         if (foreign_grab(desktop)) {
                             grabbed_take();
                             return answer(false);
                         }
                         // A game that takes the focus back the moment it loses
                         // it would leave the panel answering for keys it never gets.
                         await_steady([ws = &desktop.windows, own] { return receives_keys(*ws, own); },
                                      [answer = std::move(answer)](bool held) {
                                          if (!held) {
                                              lost_take();
                                              return answer(false);
                                          }
                                          HV_INFO(kTarget,
                                                  "[focus] the window manager made the panel the foreground window "
                                                  "(asked: true)");
                                          answer(true);
                                      });
                     });
}

void restore_foreground(Desktop desktop, ForegroundState& state, Answer answer) {
    const unsigned long h = state.hwnd.load();
    if (h == 0) {
        HV_DEBUG(kTarget, "[focus] nothing to restore, no window remembered");
        return answer(false);
    }
    platform::WindowSystem& windows = desktop.windows;
    if (!windows.window_exists(h)) {
        HV_WARN(kTarget, "[focus] remembered window {:#x} no longer exists", h);
        // Forgotten, so that the next call stops at "nothing to restore". A refused request below
        // keeps the window stored, and so does a successful one.
        state.hwnd.exchange(0);
        return answer(false);
    }
    const auto request = windows.request_foreground(h);
    const char* call = platform::WindowSystem::call_name(request.call);
    if (!request.sent) {
        HV_WARN(kTarget, "[focus] {} refused for window {:#x}", call, h);
        return answer(false);
    }
    // A keyboard grab is not looked at here: it may well be the game's own.
    await_foreground([ws = &windows, h] { return receives_keys(*ws, h); },
                     [h, call, answer = std::move(answer)](bool arrived) {
                         if (arrived)
                             HV_INFO(kTarget, "[focus] restored foreground window {:#x}", h);
                         else
                             HV_WARN(kTarget, "[focus] {} refused for window {:#x}", call, h);
                         answer(arrived);
                     });
}

bool panel_is_foreground(Desktop desktop, const WindowHandleSource& window) {
    auto handle = window();
    // The test for 0 matters: foreground_window() also gives 0 when no window is in front, and a
    // panel not yet realised would then compare as equal.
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

void take_foreground(host::App& app, Answer answer) {
    if (auto* ws = main_thread_windows())
        return take_foreground(Desktop{*ws, own_process_id()}, main_window_handle(app), std::move(answer));
    // With no connection nobody can be asked, so the page gets the same answer as for a refusal.
    refused_take();
    answer(false);
}

void restore_foreground(ForegroundState& state, Answer answer) {
    if (auto* ws = main_thread_windows())
        return restore_foreground(Desktop{*ws, own_process_id()}, state, std::move(answer));
    const unsigned long h = state.hwnd.load();
    if (h == 0)
        HV_DEBUG(kTarget, "[focus] nothing to restore, no window remembered");
    else
        HV_WARN(kTarget, "[focus] cannot restore window {:#x}: no connection to the X server", h);
    answer(false);
}

bool panel_is_foreground(host::App& app) {
    if (auto* ws = main_thread_windows())
        return panel_is_foreground(Desktop{*ws, own_process_id()}, main_window_handle(app));
    return false;
}

}  // namespace hol_vane_lib::focus
