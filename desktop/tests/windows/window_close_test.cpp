// The window close cases on the Win32 backend: the close arrives as the system command
// Alt+F4 and the taskbar's "Close window" send.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "platform/platform.hpp"
#include "platform/windows/facilities.hpp"
#include "platform/windows/window.hpp"
#include "window_close_cases.hpp"

namespace quillet::platform::windows {
namespace {

void run_pending_messages()
{
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

TEST(window_close_test, closing_either_window_only_hides_it)
{
    // Windows without a web view: closing is the window's business, and the test must not
    // depend on a WebView2 runtime.
    auto backend =
        make_facilities_with_web_host(backend_options{}, [](web_host_context) -> result<std::unique_ptr<web_host>> {
            return make_absent_web_host("no web view in this test");
        });
    ASSERT_TRUE(backend) << backend.error_text();
    test_cases::expect_closing_only_hides(**backend, {[](window& target) {
                                                          const HWND handle =
                                                              dynamic_cast<win_window&>(target).handle();
                                                          ASSERT_TRUE(IsWindow(handle));
                                                          SendMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
                                                      },
                                                      run_pending_messages});
}

} // namespace
} // namespace quillet::platform::windows
