// Where a web view may go. Plain C++: runs on the build machine and under Wine.
#include <gtest/gtest.h>

#include "platform/windows/web_origin.hpp"

namespace quillet::platform::windows {
namespace {

TEST(navigation_rules_test, frames_stay_inside_and_only_the_user_sends_links_to_the_browser)
{
    using enum navigation_kind;
    using enum initiator;
    using enum navigation_verdict;
    struct row {
        navigation_request request;
        navigation_verdict expected;
    };
    const row rows[] = {
        // The embedded client moves freely, whoever starts it, in any frame.
        {{"https://quillet.localhost/app.html#/week", main_frame, script}, proceed},
        {{"https://quillet.localhost/help.html", sub_frame, user_gesture}, proceed},
        {{"about:blank", sub_frame, script}, proceed},
        {{"about:srcdoc", sub_frame, script}, proceed},
        // A link the user clicks leaves for the browser; one the page follows by itself does not.
        {{"https://example.com/report", main_frame, user_gesture}, block_and_open_externally},
        {{"https://example.com/report", main_frame, script}, block},
        {{"mailto:team@example.com", main_frame, user_gesture}, block_and_open_externally},
        // Sub-frames are held to the same rule as the page.
        {{"https://example.com/ad", sub_frame, script}, block},
        {{"https://example.com/ad", sub_frame, user_gesture}, block_and_open_externally},
        // window.open never makes a window; a click opens the browser, a script nothing.
        {{"https://example.com/popup", new_window, user_gesture}, block_and_open_externally},
        {{"https://example.com/popup", new_window, script}, block},
        {{"https://quillet.localhost/app.html", new_window, user_gesture}, block},
        // Anything that could start a local program never leaves.
        {{"file:///C:/Windows/System32/calc.exe", main_frame, user_gesture}, block},
        {{"ms-settings:privacy", new_window, user_gesture}, block},
        {{"javascript:alert(1)", main_frame, user_gesture}, block},
        // The development server only counts when this build has one.
        {{"http://localhost:5173/app.html", main_frame, script}, block},
        // Look-alike hosts are other origins.
        {{"https://quillet.localhost.example.com/", main_frame, script}, block},
    };
    for (const auto& [request, expected] : rows) {
        EXPECT_EQ(decide_navigation(request, ""), expected) << request.url;
    }
    EXPECT_EQ(decide_navigation({"http://localhost:5173/app.html", main_frame, script}, "http://localhost:5173"),
              proceed);
    EXPECT_EQ(decide_navigation({"http://localhost:5173/x", new_window, script}, "http://localhost:5173"), block);
}

} // namespace
} // namespace quillet::platform::windows
