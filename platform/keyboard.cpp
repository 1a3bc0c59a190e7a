#include "platform/keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <array>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "platform/dirs.h"
#include "platform/key_map.h"
#include "platform/vk_codes.h"
#include "platform/x11_display.h"

namespace platform::keyboard {

namespace {

struct XkbDescFree {
    void operator()(XkbDescPtr p) const { XkbFreeKeyboard(p, 0, True); }
};
using XkbDescOwner = std::unique_ptr<XkbDescRec, XkbDescFree>;

struct XEventData {
    Display* d;
    XGenericEventCookie* cookie;
    XEventData(Display* dpy, XGenericEventCookie* c) : d(dpy), cookie(XGetEventData(dpy, c) ? c : nullptr) {}
    ~XEventData() {
        if (cookie) XFreeEventData(d, cookie);
    }
};

constexpr int kKeycodes = 256;

}  // namespace

struct KeyListener::Impl {
    x11::DisplayPtr display;
    std::shared_ptr<WakeFd> quit;
    int xi_opcode = 0;
    int xkb_event_base = 0;
    bool selected = false;
    std::array<std::uint32_t, kKeycodes> vk_of{};  // by X keycode
    KeySet down;                                   // by X keycode
    std::vector<int> ctrl_codes, alt_codes, shift_codes;

    // Letters and digits come from the first group whose key has one, so a
    // Cyrillic group in front of a Latin one still yields the Latin letter.
    // Where no group has one unshifted, the shifted level counts: the digit
    // row of a French layout gives its digits only with Shift, yet they are
    // the digit keys.
    void rebuild_table() {
        Display* d = display.get();
        vk_of.fill(0);
        ctrl_codes.clear();
        alt_codes.clear();
        shift_codes.clear();
        XkbDescOwner xkb(XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd));
        if (!xkb) return;
        for (int kc = xkb->min_key_code; kc <= xkb->max_key_code && kc < kKeycodes; ++kc) {
            const int groups = XkbKeyNumGroups(xkb.get(), kc);
            std::uint32_t vk = 0;
            for (int level = 0; level < 2 && vk == 0; ++level) {
                for (int g = 0; g < groups && vk == 0; ++g) {
                    if (level >= XkbKeyGroupWidth(xkb.get(), kc, g)) continue;
                    vk = vk::from_keysym(static_cast<std::uint32_t>(XkbKeySymEntry(xkb.get(), kc, level, g)));
                }
            }
            vk_of[kc] = vk;
            if (vk::is_ctrl(vk)) ctrl_codes.push_back(kc);
            if (vk::is_alt(vk)) alt_codes.push_back(kc);
            if (vk::is_shift(vk)) shift_codes.push_back(kc);
        }
    }

    void load_key_state() { down = keys_down(display.get()); }

    // The server answers after it has sent every event it made before the
    // question, so with nothing left in our queue its answer is the state at
    // the event just handled. With events still queued it is already ahead
    // of that event, and the table, which those events bring forward in
    // order, is the better answer for now.
    void resync_key_state() {
        Display* d = display.get();
        const KeySet now = keys_down(d);
        if (XEventsQueued(d, QueuedAlready) != 0) return;
        down = now;
    }

    bool any_down(const std::vector<int>& codes) const {
        for (int kc : codes)
            if (down[kc]) return true;
        return false;
    }

    base::Result<void> select(bool on) {
        Display* d = display.get();
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {0};
        if (on) {
            XISetMask(mask, XI_RawKeyPress);
            XISetMask(mask, XI_RawKeyRelease);
        }
        XIEventMask em{XIAllMasterDevices, static_cast<int>(sizeof mask), mask};
        x11::ErrorTrap trap(d);
        XISelectEvents(d, DefaultRootWindow(d), &em, 1);
        if (trap.sync_and_check() != 0) return base::error("XISelectEvents failed: " + trap.error_text());
        return base::success();
    }

    void handle(XEvent& ev, const std::function<void(const KeyEvent&)>& on_key) {
        if (ev.type == GenericEvent && ev.xcookie.extension == xi_opcode) {
            XEventData data(display.get(), &ev.xcookie);
            if (!data.cookie) return;
            const int type = data.cookie->evtype;
            if (type != XI_RawKeyPress && type != XI_RawKeyRelease) return;
            const auto* raw = static_cast<const XIRawEvent*>(data.cookie->data);
            const int kc = raw->detail;
            if (kc < 0 || kc >= kKeycodes) return;
            const bool is_down = type == XI_RawKeyPress;
            // The table is updated first so the handler sees this key's own state.
            down[kc] = is_down;
            on_key(KeyEvent{is_down, vk_of[kc]});
            return;
        }
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
            rebuild_table();
            return;
        }
        if (ev.type == xkb_event_base) {
            const auto& any = reinterpret_cast<const XkbAnyEvent&>(ev);
            if (any.xkb_type == XkbMapNotify || any.xkb_type == XkbNewKeyboardNotify) rebuild_table();
        }
    }
};

KeyListener::KeyListener(base::PassKey<KeyListener>, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

KeyListener::~KeyListener() {
    if (impl_ && impl_->selected && !x11::connection_lost(impl_->display.get())) (void)impl_->select(false);
}

base::Result<std::unique_ptr<KeyListener>> KeyListener::open(std::shared_ptr<WakeFd> quit) {
    auto display = x11::open_display();
    if (!display) return base::error(display.error());
    auto impl = std::make_unique<Impl>();
    impl->display = std::move(display.value());
    impl->quit = std::move(quit);
    Display* d = impl->display.get();

    int event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", &impl->xi_opcode, &event, &error))
        return base::error("XQueryExtension failed: the server has no XInputExtension");
    // Raw events reach every client regardless of grabs from version 2.1 on.
    int major = 2, minor = 1;
    if (XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
        return base::error(
            fmt::format("XIQueryVersion failed: the server offers XInput {}.{}, 2.1 is needed", major, minor));

    int xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion, xkb_opcode = 0, xkb_error = 0;
    if (!XkbQueryExtension(d, &xkb_opcode, &impl->xkb_event_base, &xkb_error, &xkb_major, &xkb_minor))
        return base::error("XkbQueryExtension failed: the server has no XKEYBOARD extension");
    const unsigned long xkb_mask = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(d, XkbUseCoreKbd, xkb_mask, xkb_mask);

    impl->rebuild_table();
    // Events first, then the state they change: a key that moves in between
    // then shows in the events, where loading first would lose it.
    if (auto sel = impl->select(true); !sel) return base::error(sel.error());
    impl->selected = true;
    impl->load_key_state();
    return std::make_unique<KeyListener>(base::PassKey<KeyListener>{}, std::move(impl));
}

base::Result<void> KeyListener::run(const std::function<void(const KeyEvent&)>& on_key) {
    Display* d = impl_->display.get();
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {impl_->quit->fd(), POLLIN, 0}};
    for (;;) {
        // Events may already sit in the client's queue, where poll() cannot see them.
        while (!x11::connection_lost(d) && XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            impl_->handle(ev, on_key);
            if (impl_->quit->take()) return base::success();
        }
        if (x11::connection_lost(d)) return base::error("the X connection was lost");
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::error("poll failed: " + error_text(errno));
        }
        if ((fds[1].revents & POLLIN) && impl_->quit->take()) return base::success();
        if (fds[1].revents & (POLLERR | POLLNVAL)) return base::error("poll failed on the wake-up descriptor");
        // A hang-up of the X connection shows in the next XPending as a lost connection.
    }
}

ModifierKeys KeyListener::modifiers() const {
    return ModifierKeys{impl_->any_down(impl_->ctrl_codes), impl_->any_down(impl_->alt_codes),
                        impl_->any_down(impl_->shift_codes)};
}

ModifierKeys KeyListener::read_modifiers() {
    if (!x11::connection_lost(impl_->display.get())) impl_->resync_key_state();
    return modifiers();
}

base::Result<void> KeyListener::close() {
    if (!impl_->selected) return base::success();
    impl_->selected = false;
    // The server forgets a dead client's selections by itself.
    if (x11::connection_lost(impl_->display.get())) return base::success();
    return impl_->select(false);
}

}  // namespace platform::keyboard
