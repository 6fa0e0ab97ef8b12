#include "platform/windows/single_instance.hpp"

#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include "core/json.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"

namespace quillet::platform::windows {
namespace {

// Marks our WM_COPYDATA payloads, so stray copies from other programs are ignored.
constexpr ULONG_PTR launch_magic = 0x51544C31; // "QTL1"
constexpr std::size_t max_launch_bytes = 1 << 20;
constexpr const wchar_t* instance_class = L"QuilletTimeInstance";

// The signed-in user's SID, so two users on one machine never meet through the names.
result<std::wstring> user_sid()
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return last_system_error("OpenProcessToken");
    }
    unique_handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return last_system_error("GetTokenInformation");
    }
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return last_system_error("ConvertSidToStringSidW");
    }
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

std::wstring sanitised(std::wstring name)
{
    for (auto& c : name) {
        if (c == L'\\') {
            c = L'_';
        }
    }
    return name;
}

} // namespace

second_launch this_launch()
{
    second_launch launch;
    int count = 0;
    if (wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) {
            launch.arguments.push_back(to_utf8_lossy(arguments[i]));
        }
        LocalFree(arguments);
    }
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed > 0) {
        std::wstring directory(needed, L'\0');
        const DWORD written = GetCurrentDirectoryW(needed, directory.data());
        directory.resize(written);
        launch.working_directory = to_utf8_lossy(directory);
    }
    return launch;
}

std::string encode_launch(const second_launch& launch)
{
    json message = json::object();
    message["arguments"] = launch.arguments;
    message["working_directory"] = launch.working_directory;
    return message.dump();
}

std::optional<second_launch> decode_launch(std::string_view text)
{
    const auto message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        return std::nullopt;
    }
    const auto arguments = message.find("arguments");
    const auto directory = message.find("working_directory");
    if (arguments == message.end() || !arguments->is_array() || directory == message.end() ||
        !directory->is_string()) {
        return std::nullopt;
    }
    second_launch launch;
    for (const auto& argument : *arguments) {
        if (!argument.is_string()) {
            return std::nullopt;
        }
        launch.arguments.push_back(argument.get<std::string>());
    }
    launch.working_directory = directory->get<std::string>();
    return launch;
}

mutex_single_instance::mutex_single_instance(win_event_loop& loop) : m_loop(loop) {}

void mutex_single_instance::release() { m_mutex.reset(); }

result<instance_role> mutex_single_instance::acquire_impl(const std::string& identifier, const second_launch& launch,
                                                          std::function<void(const second_launch&)> on_second_launch)
{
    if (m_mutex) {
        return make_error("this process already holds the single-instance lock");
    }
    auto sid = user_sid();
    if (!sid) {
        return sid.failure();
    }
    auto name = to_wide(identifier);
    if (!name) {
        return name.failure();
    }
    const std::wstring base = sanitised(*name + L"-" + *sid);
    // "Local\": per session, so a second signed-in session runs its own instance.
    unique_handle mutex(CreateMutexW(nullptr, FALSE, (L"Local\\" + base).c_str()));
    const DWORD created = GetLastError();
    if (!mutex) {
        return system_error("CreateMutexW", created);
    }
    if (created == ERROR_ALREADY_EXISTS) {
        if (auto sent = forward(base, launch); !sent) {
            return sent.failure();
        }
        return instance_role::secondary;
    }

    auto* loop = &m_loop;
    auto window = m_loop.invoke([&]() {
        return message_window::create(
            window_kind::message_only, instance_class, base,
            [loop, handler = std::move(on_second_launch)](HWND, UINT message, WPARAM,
                                                           LPARAM lparam) -> std::optional<LRESULT> {
                if (message != WM_COPYDATA) {
                    return std::nullopt;
                }
                const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
                if (copy == nullptr || copy->dwData != launch_magic || copy->cbData > max_launch_bytes ||
                    (copy->cbData > 0 && copy->lpData == nullptr)) {
                    return FALSE;
                }
                auto decoded =
                    decode_launch(std::string_view(static_cast<const char*>(copy->lpData), copy->cbData));
                if (!decoded) {
                    return FALSE;
                }
                // Answer the sender at once; the shell's handler runs as its own UI task.
                loop->post([handler, launch = std::move(*decoded)] { handler(launch); });
                return TRUE;
            });
    });
    if (!window) {
        return window.failure();
    }
    m_window.emplace(std::move(window).value());
    m_mutex = std::move(mutex);
    return instance_role::primary;
}

status mutex_single_instance::forward(const std::wstring& window_title, const second_launch& launch)
{
    HWND primary = nullptr;
    // The first instance may hold the mutex but not yet have its window.
    for (DWORD waited = 0; waited <= wait_for_primary_ms; waited += 50) {
        primary = FindWindowExW(HWND_MESSAGE, nullptr, instance_class, window_title.c_str());
        if (primary != nullptr) {
            break;
        }
        Sleep(50);
    }
    if (primary == nullptr) {
        return make_error("another instance is running but does not answer");
    }
    DWORD primary_process = 0;
    GetWindowThreadProcessId(primary, &primary_process);
    // Lets the running instance bring its popover to the front for this launch.
    AllowSetForegroundWindow(primary_process);

    const std::string payload = encode_launch(launch);
    if (payload.size() > max_launch_bytes) {
        return make_error("the command line is too long to hand to the running instance");
    }
    COPYDATASTRUCT copy{};
    copy.dwData = launch_magic;
    copy.cbData = static_cast<DWORD>(payload.size());
    copy.lpData = const_cast<char*>(payload.data());
    DWORD_PTR answer = FALSE;
    if (!SendMessageTimeoutW(primary, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, 10000,
                             &answer)) {
        return last_system_error("could not hand the launch to the running instance");
    }
    if (answer != TRUE) {
        return make_error("the running instance refused the launch");
    }
    return ok();
}

} // namespace quillet::platform::windows
