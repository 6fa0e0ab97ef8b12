#pragma once

// Closing a shell window from the window system (the title bar's button, Alt+F4, the
// taskbar's "Close window") must only hide it: the tray, the shortcut and later launches
// find the same window again and show it. The same cases run on every backend; each
// backend's test supplies how the window system asks a window to close and how its
// pending UI work runs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/manual_clock.hpp"
#include "lib/shell.hpp"
#include "platform/platform.hpp"

namespace quillet::test_cases {

struct window_close_driver {
    // Asks the window system to close the window, as the user's close gesture does.
    std::function<void(platform::window&)> request_close;
    // Runs the UI work the request queued, until none is left.
    std::function<void()> settle;
};

inline void expect_closing_only_hides(platform::facilities& backend, const window_close_driver& driver)
{
    manual_clock time;
    shell app(backend, time, {"quillet-time"});
    app.attach({});
    ASSERT_TRUE(app.create_main_window());
    ASSERT_TRUE(app.setup());

    struct close_case {
        const char* label;
        // Shows the window again the way the shell does after the close.
        std::function<void(platform::window&)> reopen;
    };
    const std::vector<close_case> cases{
        {main_window_label, [](platform::window& window) { ASSERT_TRUE(window.show()); }},
        {popover_window_label, [&app](platform::window&) { app.reveal_popover(); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        const auto window = backend.windows().find(each.label);
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->show());
        driver.settle();
        ASSERT_TRUE(*window->is_visible());

        driver.request_close(*window);
        driver.settle();
        EXPECT_EQ(backend.windows().find(each.label), window);
        const auto visible = window->is_visible();
        ASSERT_TRUE(visible) << visible.error_text();
        EXPECT_FALSE(*visible);

        each.reopen(*window);
        driver.settle();
        const auto shown_again = window->is_visible();
        ASSERT_TRUE(shown_again) << shown_again.error_text();
        EXPECT_TRUE(*shown_again);
        ASSERT_TRUE(window->hide());
        driver.settle();
    }
}

} // namespace quillet::test_cases
