/*
 * Reads how long the user has been idle from the X screen saver extension and reports it as two
 * ticks of a wrapping millisecond clock. The display connection is opened lazily on the first
 * read, under a mutex, and kept for later reads; if opening fails, the next read tries again.
 */
#include "platform/linux/idle_clock.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quillet::idle {

namespace {

struct display_closer {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

struct info_freer {
    void operator()(XScreenSaverInfo* info) const { XFree(info); }
};

// Keeps its own connection to the display, so the poll never touches the UI thread's one.
class xss_idle_clock final : public platform::idle_clock {
private:
    result<platform::input_ticks> read_impl() const override
    {
        std::lock_guard lock(m_mutex);
        if (!m_display) {
            m_display.reset(XOpenDisplay(nullptr));
            if (!m_display) {
                return make_error("cannot open the X display");
            }
            int event_base = 0;
            int error_base = 0;
            m_has_extension = XScreenSaverQueryExtension(m_display.get(), &event_base, &error_base) != 0;
        }
        // The extension check runs once per connection, so a display without it fails every read
        // without asking again.
        if (!m_has_extension) {
            return make_error("the X display has no screen saver extension");
        }
        std::unique_ptr<XScreenSaverInfo, info_freer> info(XScreenSaverAllocInfo());
        if (!info) {
            return make_error("out of memory");
        }
        if (XScreenSaverQueryInfo(m_display.get(), DefaultRootWindow(m_display.get()), info.get()) == 0) {
            return make_error("the screen saver extension did not answer");
        }
        // Present the reading as two ticks of a wrapping millisecond counter, as the
        // monitor expects from every source.
        const auto now = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        const auto idle_ms = static_cast<std::uint32_t>(info->idle);
        // The last-input tick is now minus the idle time, modulo 2^32: now 5000 and idle 2000 give
        // 3000, and idle 7000 gives a wrapped value whose difference from now is still 7000.
        return platform::input_ticks{now, static_cast<std::uint32_t>(now - idle_ms)};
    }

    mutable std::mutex m_mutex;
    mutable std::unique_ptr<Display, display_closer> m_display;
    mutable bool m_has_extension = false;
};

} // namespace

std::unique_ptr<platform::idle_clock> make_xss_idle_clock()
{
    return std::make_unique<xss_idle_clock>();
}

} // namespace quillet::idle
