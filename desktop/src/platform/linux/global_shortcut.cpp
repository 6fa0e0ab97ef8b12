/*
 * Turns accelerator key names into X keysyms and holds one system-wide shortcut as a passive grab
 * on the root window over a display connection of its own. Registering drops any earlier grab,
 * then grabs the key with the chosen modifiers under four Caps Lock and Num Lock combinations, as
 * checked requests whose first error is reported. A GLib watch on the connection's descriptor
 * drains queued events on the main loop and turns presses and releases of the grabbed key into
 * handler calls. A mutex guards the connection and the current grab between registration and
 * dispatch.
 */
#include "platform/linux/global_shortcut.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet::shortcut {

unsigned long keysym_for_key(const std::string& key)
{
    static const std::array<std::pair<const char*, KeySym>, 15> named{{
        {"Space", XK_space},
        {"Tab", XK_Tab},
        {"Enter", XK_Return},
        {"Escape", XK_Escape},
        {"Up", XK_Up},
        {"Down", XK_Down},
        {"Left", XK_Left},
        {"Right", XK_Right},
        {"Home", XK_Home},
        {"End", XK_End},
        {"PageUp", XK_Page_Up},
        {"PageDown", XK_Page_Down},
        {"Insert", XK_Insert},
        {"Delete", XK_Delete},
        {"Backspace", XK_BackSpace},
    }};
    // Named keys are matched first and exactly, so "Space" never reaches the single-character
    // rules below.
    for (const auto& [name, symbol] : named) {
        if (key == name) {
            return symbol;
        }
    }
    if (key.size() == 1) {
        const auto c = static_cast<unsigned char>(key[0]);
        // Uppercase letters map onto the lowercase letter keysyms: "C" gives XK_a + 2, that is
        // XK_c.
        if (c >= 'A' && c <= 'Z') {
            return XK_a + (c - 'A');
        }
        // Digits and ASCII punctuation have the keysym of their Latin-1 code.
        if (c > 0x20 && c < 0x7f) {
            return c;
        }
        return 0;
    }
    // Function keys are "F" followed by one or two digits; the digit check keeps stoi from
    // throwing, and only F1 to F24 are accepted, so "F7" gives XK_F1 + 6 while "F0" and "F25" fall
    // through to 0.
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' &&
        key.find_first_not_of("0123456789", 1) == std::string::npos) {
        const auto number = std::stoi(key.substr(1));
        if (number >= 1 && number <= 24) {
            return XK_F1 + static_cast<KeySym>(number - 1);
        }
    }
    return 0;
}

namespace {

// Maps each requested modifier to its X mask bit, alt to Mod1 and super to Mod4; an empty set
// gives 0, a grab with no modifiers.
unsigned int modifier_mask(platform::modifier modifiers)
{
    unsigned int mask = 0;
    if (has_modifier(modifiers, platform::modifier::control)) {
        mask |= ControlMask;
    }
    if (has_modifier(modifiers, platform::modifier::alt)) {
        mask |= Mod1Mask;
    }
    if (has_modifier(modifiers, platform::modifier::shift)) {
        mask |= ShiftMask;
    }
    if (has_modifier(modifiers, platform::modifier::super)) {
        mask |= Mod4Mask;
    }
    return mask;
}

// The modifier bit Num Lock sets on this server (Mod2 on most).
unsigned int num_lock_mask(Display* display)
{
    unsigned int mask = 0;
    const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) {
        return Mod2Mask;
    }
    // The modifier map holds 8 rows of max_keypermod keycodes, one row per modifier bit, so the
    // row holding the Num Lock keycode names its bit; when the keysym has no keycode the search is
    // skipped and Mod2 is assumed.
    for (int modifier = 0; modifier < 8 && num_lock != 0; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == num_lock) {
                mask = 1u << modifier;
            }
        }
    }
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}

class x11_global_shortcut final : public platform::global_shortcut {
public:
    explicit x11_global_shortcut(Display* display) : m_display(display)
    {
        m_root = DefaultRootWindow(m_display);
        // Lists the four lock states each grab must cover, none, Caps Lock, Num Lock and both, so
        // the shortcut still fires whichever locks are on.
        m_lock_masks = {0u, static_cast<unsigned int>(LockMask), num_lock_mask(m_display),
                        LockMask | num_lock_mask(m_display)};
        // Held keys then repeat as presses alone, which the press tracking ignores.
        XkbSetDetectableAutoRepeat(m_display, True, nullptr);
        XSelectInput(m_display, m_root, 0);
        // The watch fires on the main loop whenever the connection's socket has data; its id is
        // kept so the destructor can remove it.
        m_watch = g_unix_fd_add(ConnectionNumber(m_display), G_IO_IN, &x11_global_shortcut::on_readable, this);
        XFlush(m_display);
    }

    ~x11_global_shortcut() override
    {
        // The watch goes before the display closes, so on_readable can no longer run with a
        // pointer to this object.
        if (m_watch != 0) {
            g_source_remove(m_watch);
        }
        {
            std::lock_guard lock(m_mutex);
            ungrab_locked();
        }
        XCloseDisplay(m_display);
    }

    x11_global_shortcut(const x11_global_shortcut&) = delete;
    x11_global_shortcut& operator=(const x11_global_shortcut&) = delete;

private:
    struct grab {
        KeyCode code = 0;
        unsigned int modifiers = 0;
        std::function<void(platform::key_state)> handler;
        bool held = false;
    };

    status register_impl(const platform::accelerator& keys, std::function<void(platform::key_state)> handler) override
    {
        const KeySym symbol = keysym_for_key(keys.key);
        if (symbol == 0) {
            return make_error("the key \"" + keys.key + "\" cannot be used for a global shortcut");
        }
        std::lock_guard lock(m_mutex);
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        if (code == 0) {
            return make_error("the key \"" + keys.key + "\" is not on this keyboard");
        }
        // Only one shortcut is held at a time, so any earlier grab is released first, even if the
        // new one then fails.
        ungrab_locked();
        const unsigned int modifiers = modifier_mask(keys.modifiers);
        // A grab another client holds fails with BadAccess. Each grab is a checked request,
        // so its error comes back to this call alone: the process-wide Xlib error handler is
        // also swapped by the toolkit on the UI thread and cannot be relied on from here.
        xcb_connection_t* connection = XGetXCBConnection(m_display);
        std::array<xcb_void_cookie_t, 4> cookies{};
        for (std::size_t i = 0; i < m_lock_masks.size(); ++i) {
            cookies[i] = xcb_grab_key_checked(connection, 0, static_cast<xcb_window_t>(m_root),
                                              static_cast<uint16_t>(modifiers | m_lock_masks[i]), code,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
        int failed_code = 0;
        // Waits for the answer to each of the four grabs; the first error code is kept for the
        // message and every error reply is freed.
        for (const auto cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                if (failed_code == 0) {
                    failed_code = error->error_code;
                }
                std::free(error);
            }
        }
        if (failed_code != 0) {
            // Some of the four grabs may have succeeded, so all four are released and XSync waits
            // until the server has processed that.
            for (unsigned int locks : m_lock_masks) {
                XUngrabKey(m_display, code, modifiers | locks, m_root);
            }
            XSync(m_display, False);
            if (failed_code == BadAccess) {
                return make_error("the shortcut is already in use by another application");
            }
            return make_error("the shortcut could not be registered (X error " + std::to_string(failed_code) + ")");
        }
        m_grab = grab{code, modifiers, std::move(handler), false};
        return ok();
    }

    status unregister_all_impl() override
    {
        std::lock_guard lock(m_mutex);
        ungrab_locked();
        return ok();
    }

    void ungrab_locked()
    {
        if (!m_grab) {
            return;
        }
        for (unsigned int locks : m_lock_masks) {
            XUngrabKey(m_display, m_grab->code, m_grab->modifiers | locks, m_root);
        }
        XSync(m_display, False);
        m_grab.reset();
    }

    static gboolean on_readable(gint, GIOCondition, gpointer self)
    {
        static_cast<x11_global_shortcut*>(self)->dispatch_pending();
        return G_SOURCE_CONTINUE;
    }

    // Reads every queued event; the handler runs after the lock is released, since it
    // may show a window or replace the shortcut.
    void dispatch_pending()
    {
        // Handler copies and states are collected under the lock and invoked only once it is
        // released, so a handler that registers a new shortcut can take the lock and its own copy
        // stays valid.
        std::vector<std::pair<std::function<void(platform::key_state)>, platform::key_state>> calls;
        {
            std::lock_guard lock(m_mutex);
            // Drains every queued event, not just one, since events may already sit in Xlib's
            // buffer where the descriptor watch cannot see them.
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (!m_grab || (event.type != KeyPress && event.type != KeyRelease) ||
                    event.xkey.keycode != m_grab->code) {
                    continue;
                }
                // With detectable auto-repeat a held key sends repeated presses without releases,
                // so held turns them into one pressed call, and the release clears it.
                if (event.type == KeyPress) {
                    if (m_grab->held) {
                        continue; // an auto-repeat of the key being held
                    }
                    m_grab->held = true;
                    calls.emplace_back(m_grab->handler, platform::key_state::pressed);
                } else {
                    m_grab->held = false;
                    calls.emplace_back(m_grab->handler, platform::key_state::released);
                }
            }
        }
        for (auto& [handler, state] : calls) {
            handler(state);
        }
    }

    Display* m_display;
    Window m_root = 0;
    std::array<unsigned int, 4> m_lock_masks{};
    guint m_watch = 0;
    std::mutex m_mutex;
    std::optional<grab> m_grab;
};

} // namespace

std::unique_ptr<platform::global_shortcut> make_x11_global_shortcut()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return nullptr;
    }
    return std::make_unique<x11_global_shortcut>(display);
}

} // namespace quillet::shortcut
