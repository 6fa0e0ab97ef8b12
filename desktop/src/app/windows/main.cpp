// The Windows entry point: builds the Win32 backend (its own idle clock, Credential
// Manager, Run key, hot keys and WinHTTP downloads) and runs the shared composition root.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/shell_app.hpp"
#include "app/signed_updates.hpp"
#include "app/test_hooks.hpp"
#include "auth_deeplink/loopback_listener.hpp"
#include "platform/device_info.hpp"
#include "platform/windows/text.hpp"

namespace quillet::assets {
asset_table web_client_assets();
}

namespace {

// The command line as UTF-8 arguments, split by the system's own rules.
std::vector<std::string> arguments()
{
    std::vector<std::string> out;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) {
        return out;
    }
    for (int i = 0; i < count; ++i) {
        out.push_back(quillet::platform::windows::to_utf8_lossy(argv[i]));
    }
    LocalFree(argv);
    return out;
}

std::string working_directory()
{
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0) {
        return {};
    }
    std::wstring path(length, L'\0');
    const DWORD written = GetCurrentDirectoryW(length, path.data());
    path.resize(written);
    return quillet::platform::windows::to_utf8_lossy(path);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    using namespace quillet;
    shell_app_options options;
    options.platform_name = "windows";
    options.embedded_origin = "https://quillet.localhost";
    options.bridge_post_expression = "(t) => window.chrome.webview.postMessage(t)";
    options.update_target = "windows-x86_64";
    options.arguments = arguments();
    options.working_directory = working_directory();
    options.web_assets = assets::web_client_assets();
    options.asset_override = test_hooks::asset_table_override();

    // The backend's own facilities serve every slot; nothing is injected.
    options.make_facilities = [](platform::backend_options backend) {
        return platform::make_facilities(std::move(backend));
    };
    options.read_device_info = [](platform::facilities& facilities) {
        return to_json(read_windows_device_info(facilities.processes()));
    };
    // Sign-in in the browser can hand its result back through a one-request listener on
    // 127.0.0.1 (`start_loopback`).
    options.make_sign_in = [](event_sink& events) { return std::make_shared<auth::loopback_service>(events); };
    options.make_updates = make_signed_updates;
    options.add_commands = [](shell& app) { test_hooks::install(app); };
    return run_shell_app(std::move(options));
}
