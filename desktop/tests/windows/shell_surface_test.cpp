// Windows, the URL scheme registration, origins and the update download path.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <thread>

#include "platform/platform.hpp"
#include "platform/windows/event_loop.hpp"
#include "platform/windows/startup.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/update_transport.hpp"
#include "platform/windows/web_host.hpp"
#include "platform/windows/window.hpp"
#include "test_support.hpp"

namespace quillet::platform::windows {
namespace {

// ---- windows ------------------------------------------------------------------------

window_options popover_options()
{
    // A 380 by 560 window with no frame that stays above others; the window tests check these
    // numbers against the client rectangle and the window styles.
    window_options options;
    options.label = "popover";
    options.content_path = "app.html";
    options.title = "Quillet Time";
    options.inner_size = {380, 560};
    options.frame = decorations::none;
    options.level = stacking::always_on_top;
    return options;
}

// Windows whose pages never load, so the window behaviour is checked without a WebView2
// runtime.
result<std::unique_ptr<web_host>> host_without_web_view(web_host_context)
{
    // Every window built with this factory gets a host that never loads a page, so creating a
    // window succeeds even on machines without a WebView2 runtime.
    return make_absent_web_host("no web view in this test");
}

TEST(window_test, the_popover_is_frameless_topmost_hidden_and_survives_a_refused_close)
{
    auto loop = win_event_loop::create();
    ASSERT_TRUE(loop);
    win_window_system windows(**loop, web_host_context{}, host_without_web_view);
    int close_requests = 0;
    window_handlers handlers;
    // The handler hides the window and refuses, so a WM_CLOSE must leave the HWND alive but
    // invisible; the end of the test checks exactly that.
    handlers.on_close_requested = [&](window& target) {
        ++close_requests;
        (void)target.hide();
        return close_decision::refuse;
    };
    auto created = windows.create(popover_options(), std::move(handlers));
    ASSERT_TRUE(created) << created.error_text();
    // The cast reaches the native HWND; it relies on win_window_system producing win_window
    // objects.
    auto popover = std::dynamic_pointer_cast<win_window>(*created);
    const HWND handle = popover->handle();

    // A freshly created window starts hidden until show is called.
    EXPECT_FALSE(*popover->is_visible());
    const LONG style = GetWindowLongW(handle, GWL_STYLE);
    const LONG extended = GetWindowLongW(handle, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_TRUE(extended & WS_EX_TOPMOST);
    RECT client{};
    GetClientRect(handle, &client);
    // inner_size is given in 96-DPI units and scaled by the system DPI: at 144 DPI, MulDiv(380,
    // 144, 96) gives a client width of 570 pixels.
    const UINT dpi = GetDpiForSystem();
    EXPECT_EQ(client.right, MulDiv(380, dpi, 96));
    EXPECT_EQ(client.bottom, MulDiv(560, dpi, 96));

    ASSERT_TRUE(popover->show());
    EXPECT_TRUE(*popover->is_visible());
    // move_to places the outer window rectangle, so GetWindowRect must report the same left and
    // top.
    ASSERT_TRUE(popover->move_to({40, 60}));
    RECT bounds{};
    GetWindowRect(handle, &bounds);
    EXPECT_EQ(bounds.left, 40);
    EXPECT_EQ(bounds.top, 60);
    // outer_size covers the whole window rectangle, frame included, not just the client area.
    EXPECT_EQ(*popover->outer_size(), (extent{bounds.right - bounds.left, bounds.bottom - bounds.top}));

    // Hiding the taskbar button is done with WS_EX_TOOLWINDOW and must not hide the window.
    // Showing the button again clears that flag and leaves WS_EX_TOPMOST in place.
    ASSERT_TRUE(popover->set_taskbar_button(taskbar_button::hidden));
    EXPECT_TRUE(GetWindowLongW(handle, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(*popover->is_visible());
    ASSERT_TRUE(popover->set_taskbar_button(taskbar_button::shown));
    EXPECT_FALSE(GetWindowLongW(handle, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(GetWindowLongW(handle, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // SendMessageW is synchronous, so the close handler has already run when it returns.
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_EQ(close_requests, 1);
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_FALSE(*popover->is_visible());
    // A refused close keeps the window registered under its label.
    EXPECT_EQ(windows.find("popover"), *created);
}

TEST(window_test, calls_from_other_threads_run_on_the_ui_thread)
{
    auto loop = win_event_loop::create();
    ASSERT_TRUE(loop);
    win_window_system windows(**loop, web_host_context{}, host_without_web_view);
    auto created = windows.create(popover_options(), {});
    ASSERT_TRUE(created);
    auto popover = *created;

    // Starts as an error, so the final check fails if the worker never got a result from show.
    status shown = make_error("not run");
    // show is called off the UI thread; the run call below is what services the UI thread until
    // the worker asks it to quit.
    std::thread worker([&] {
        shown = popover->show();
        (*loop)->quit(0);
    });
    // run returns the code passed to quit.
    EXPECT_EQ((*loop)->run(), 0);
    worker.join();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(IsWindowVisible(std::dynamic_pointer_cast<win_window>(popover)->handle()));
}

TEST(window_test, without_a_web_view_scripts_fail_with_a_clear_reason)
{
    auto loop = win_event_loop::create();
    ASSERT_TRUE(loop);
    // No factory is passed, so the default web host is used and the outcome depends on whether
    // WebView2 is built in and installed.
    win_window_system windows(**loop, web_host_context{});
    window_options options = popover_options();
    options.label = "main";
    options.frame = decorations::title_bar_and_border;
    auto created = windows.create(options, {});
#ifdef QUILLET_HAS_WEBVIEW2
    // With WebView2 the window is made only when a web view can be: where the runtime is
    // missing (as under Wine) creation fails with the runtime's own message for the user.
    if (auto available = web_view_runtime_available(); !available) {
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error_text(), available.error_text());
        EXPECT_NE(created.error_text().find("WebView2"), std::string::npos);
        // A failed creation leaves nothing registered under the label.
        EXPECT_EQ(windows.find("main"), nullptr);
    } else {
        EXPECT_TRUE(created) << created.error_text();
    }
#else
    ASSERT_TRUE(created);
    // Without WebView2 the window exists, but evaluating a script fails with a reason that names
    // WebView2.
    auto ran = (*created)->evaluate_script("window.__QUILLET_NATIVE__.__emit(\"x\", null)");
    ASSERT_FALSE(ran);
    EXPECT_NE(ran.error_text().find("WebView2"), std::string::npos);
#endif
}

TEST(window_test, labels_are_unique)
{
    auto loop = win_event_loop::create();
    ASSERT_TRUE(loop);
    win_window_system windows(**loop, web_host_context{}, host_without_web_view);
    window_options options = popover_options();
    options.label = "main";
    ASSERT_TRUE(windows.create(options, {}));
    // The second create reuses the label "main" and must fail while the first window is still
    // there.
    EXPECT_FALSE(windows.create(options, {}));
}

// ---- origins ------------------------------------------------------------------------

TEST(web_origin_test, origins_and_embedded_paths_are_read_from_urls)
{
    // origin_of lowercases scheme and host and drops the default port 443. A URL with user
    // information, or one without a host, yields an empty origin. A host that only begins with the
    // embedded host is a separate origin.
    const std::pair<const char*, const char*> origins[] = {
        {"https://quillet.localhost/app.html?x=1#y", "https://quillet.localhost"},
        {"HTTPS://Quillet.LocalHost:443/", "https://quillet.localhost"},
        {"http://localhost:5173/src/main.tsx", "http://localhost:5173"},
        {"https://evil.example@quillet.localhost/", ""},
        {"https://quillet.localhost.evil.example/", "https://quillet.localhost.evil.example"},
        {"about:blank", ""},
        {"https://", ""},
    };
    for (const auto& [url, origin] : origins) {
        EXPECT_EQ(origin_of(url), origin) << url;
    }
    // embedded_path_of keeps path and query for the embedded origin, supplies "/" when the path is
    // empty, and gives no value for any other origin.
    EXPECT_EQ(embedded_path_of("https://quillet.localhost/assets/a.js?v=2"), "/assets/a.js?v=2");
    EXPECT_EQ(embedded_path_of("https://quillet.localhost"), "/");
    EXPECT_EQ(embedded_path_of("https://quillet.localhost?x"), "/?x");
    EXPECT_FALSE(embedded_path_of("https://time.quillet.app/app.html"));
}

// ---- URL scheme ---------------------------------------------------------------------

TEST(url_scheme_test, registers_the_scheme_for_the_current_user)
{
    // The scheme name carries the process id, so concurrent runs never write to the same key under
    // HKEY_CURRENT_USER.
    const std::string scheme = "quillettime-test-" + std::to_string(GetCurrentProcessId());
    const std::string executable = "C:\\Program Files\\Quillet Time\\quillet-time.exe";
    ASSERT_TRUE(register_url_scheme(scheme, "Quillet Time", executable));

    const std::wstring root = L"Software\\Classes\\" + to_wide_lossy(scheme);
    wchar_t value[512] = {};
    // RegGetValueW takes the buffer size in bytes and overwrites it with the bytes written, so it
    // is reset before each read.
    DWORD size = sizeof value;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, root.c_str(), L"URL Protocol", RRF_RT_REG_SZ, nullptr, value, &size),
              ERROR_SUCCESS);
    size = sizeof value;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, (root + L"\\shell\\open\\command").c_str(), nullptr, RRF_RT_REG_SZ,
                           nullptr, value, &size),
              ERROR_SUCCESS);
    // The command quotes the executable path and passes the URL as a quoted "%1".
    EXPECT_STREQ(value, L"\"C:\\Program Files\\Quillet Time\\quillet-time.exe\" \"%1\"");
    // A scheme name containing a backslash is refused.
    EXPECT_FALSE(register_url_scheme("bad\\scheme", "x", executable));
    // Removes the whole per-test scheme key so nothing is left in the user's registry.
    RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
}

TEST(url_scheme_test, a_starting_copy_takes_the_scheme_only_from_a_program_that_is_gone)
{
    const std::string scheme = "quillettime-ensure-" + std::to_string(GetCurrentProcessId());
    const std::wstring command_key = L"Software\\Classes\\" + to_wide_lossy(scheme) + L"\\shell\\open\\command";
    const auto registered_command = [&] {
        wchar_t value[1024] = {};
        DWORD size = sizeof value;
        RegGetValueW(HKEY_CURRENT_USER, command_key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size);
        return to_utf8_lossy(value);
    };
    // The installed copy is this test executable, so the registered program is sure to exist on
    // disk.
    const std::string installed = to_utf8_lossy(testing::own_path());
    const std::string download = "C:\\Users\\ann\\Downloads\\quillet-time.exe";

    // Nothing registered: the first copy registers itself.
    ASSERT_TRUE(ensure_url_scheme(scheme, "Quillet Time", installed));
    EXPECT_EQ(registered_command(), url_scheme_command(installed));
    // Another copy starting later leaves the working registration alone.
    ASSERT_TRUE(ensure_url_scheme(scheme, "Quillet Time", download));
    EXPECT_EQ(registered_command(), url_scheme_command(installed));
    // A registration naming a program that no longer exists is repaired.
    ASSERT_TRUE(register_url_scheme(scheme, "Quillet Time", "C:\\Program Files\\Gone\\quillet-time.exe"));
    ASSERT_TRUE(ensure_url_scheme(scheme, "Quillet Time", installed));
    EXPECT_EQ(registered_command(), url_scheme_command(installed));
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + to_wide_lossy(scheme)).c_str());
}

// ---- updates ------------------------------------------------------------------------

// Answers one HTTP request on 127.0.0.1 with `response`, then closes.
class one_shot_server {
public:
    // Binding to port 0 lets the system choose a free loopback port, and getsockname reads that
    // port back for url().
    explicit one_shot_server(std::string response) : m_response(std::move(response))
    {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 1);
        int length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The thread serves a single connection. It reads the request once into 4096 bytes, sends
        // the canned response, then half-closes so the client sees the end of the stream.
        m_thread = std::thread([this] {
            SOCKET client = accept(m_listener, nullptr, nullptr);
            // accept fails when the destructor closes the listener before any client connects, so
            // the thread ends and join can return.
            if (client == INVALID_SOCKET) {
                return;
            }
            char request[4096];
            recv(client, request, sizeof request, 0);
            send(client, m_response.data(), static_cast<int>(m_response.size()), 0);
            shutdown(client, SD_SEND);
            closesocket(client);
        });
    }
    ~one_shot_server()
    {
        // Closing the listener first unblocks an accept still waiting, so the join cannot hang.
        closesocket(m_listener);
        m_thread.join();
        WSACleanup();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    std::string m_response;
    SOCKET m_listener = INVALID_SOCKET;
    int m_port = 0;
    std::thread m_thread;
};

TEST(updater_transport_test, downloads_report_progress_and_truncation_is_an_error)
{
    winhttp_updater_transport transport(
        "Quillet Time tests", [] {}, self_heal::http_policy::allow_loopback_http);
    const std::string body(100000, 'u');
    {
        one_shot_server server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body);
        std::optional<std::uint64_t> announced;
        std::uint64_t received = 0;
        download_progress progress;
        progress.on_started = [&](std::optional<std::uint64_t> length) { announced = length; };
        // on_chunk reports sizes only; the running sum must reach the full body length by the end.
        progress.on_chunk = [&](std::uint64_t chunk) { received += chunk; };
        auto downloaded = transport.download(server.url("/quillet-time.msi"), progress);
        ASSERT_TRUE(downloaded) << downloaded.error_text();
        EXPECT_EQ(downloaded->status_code, 200);
        EXPECT_EQ(downloaded->body.size(), body.size());
        // on_started receives the length announced in Content-Length.
        EXPECT_EQ(announced, body.size());
        EXPECT_EQ(received, body.size());
    }
    {
        // Content-Length promises 5000 bytes but only 5 arrive before the connection closes, and
        // download must report this as an error.
        one_shot_server server("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\nshort");
        auto truncated = transport.download(server.url("/quillet-time.msi"), {});
        EXPECT_FALSE(truncated);
    }
    {
        one_shot_server server("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // fetch returns a non-success status as a result carrying the code, not as an error.
        auto missing = transport.fetch(server.url("/downloads/updater.json"));
        ASSERT_TRUE(missing) << missing.error_text();
        EXPECT_EQ(missing->status_code, 404);
    }
}

TEST(updater_transport_test, only_windows_installer_packages_are_installed)
{
    bool exited = false;
    // The callback records whether installing would end the program; a refused package must never
    // trigger it.
    winhttp_updater_transport transport("Quillet Time tests", [&] { exited = true; });
    // These bytes are not an installer package, so install must refuse them before doing anything
    // else.
    const std::vector<std::uint8_t> executable{'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4};
    auto refused = transport.install(executable);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error_text(), "the update package is not a Windows Installer package");
    EXPECT_FALSE(exited);
    EXPECT_TRUE(
        is_windows_installer_package(std::vector<std::uint8_t>{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0}));
    // A buffer shorter than the signature is rejected rather than read past its end.
    EXPECT_FALSE(is_windows_installer_package(std::vector<std::uint8_t>{0xD0, 0xCF}));
}

} // namespace
} // namespace quillet::platform::windows

namespace quillet::platform {
namespace {

// The backend as the shell gets it: every facility present, the loop running posted work.
TEST(make_facilities_test, builds_a_complete_backend_whose_loop_runs_and_quits)
{
    // The scheme is taken only when no existing program holds it; in a shared test prefix
    // quillet-time.exe may hold it already (CTest keeps the two from running together).
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\quillettime");
    // Builds the backend with default options, the way the shell starts it.
    auto made = make_facilities(backend_options{});
    ASSERT_TRUE(made) << made.error_text();
    auto& backend = *made;
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->name(), "windows");
    EXPECT_EQ(backend->embedded_origin(), "https://quillet.localhost");
    auto ticks = backend->idle().read();
    ASSERT_TRUE(ticks) << ticks.error_text();
    // Idle time is the unsigned difference of the two readings, and it must stay below 2^31
    // milliseconds.
    EXPECT_LE(ticks->now_ms - ticks->last_input_ms, 0x7FFFFFFFu);

    int ran = 0;
    // The inner job is posted from inside the outer one on the UI thread. Both therefore run
    // before quit(7) ends run, which gives ran == 2.
    backend->loop().post([&] {
        ++ran;
        EXPECT_TRUE(backend->loop().is_ui_thread());
        backend->loop().post([&] {
            ++ran;
            backend->loop().quit(7);
        });
    });
    EXPECT_EQ(backend->loop().run(), 7);
    EXPECT_EQ(ran, 2);

    // The URL scheme points at this executable for the current user.
    wchar_t command[1024] = {};
    DWORD size = sizeof command;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Classes\\quillettime\\shell\\open\\command", nullptr,
                           RRF_RT_REG_SZ, nullptr, command, &size),
              ERROR_SUCCESS);
    // make_facilities registered the scheme for this test executable. Only the file name and the
    // quoted "%1" tail are matched, since the full path differs between machines.
    EXPECT_NE(std::wstring(command).find(L"quillet_windows_tests.exe\" \"%1\""), std::wstring::npos);
}

} // namespace
} // namespace quillet::platform
