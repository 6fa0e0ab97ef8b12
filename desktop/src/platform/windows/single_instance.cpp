#include "platform/windows/single_instance.hpp"

#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>

#include "core/json.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"

namespace quillet::platform::windows {
namespace {

// Marks our WM_COPYDATA payloads, so stray copies from other programs are ignored.
constexpr ULONG_PTR launch_magic = 0x51544C31; // "QTL1"
constexpr std::size_t max_launch_bytes = 1 << 20;
constexpr const wchar_t* instance_class = L"QuilletTimeInstance";

// The user a process runs as, as SID text.
result<std::wstring> process_user_sid(HANDLE process)
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) {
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

// The signed-in user's SID, so two users on one machine never meet through the names.
result<std::wstring> user_sid()
{
    return process_user_sid(GetCurrentProcess());
}

// A launch is handed only to a window whose process runs as this user: any other
// program can create a window with the instance's title.
bool window_belongs_to_this_user(HWND window, const std::wstring& sid)
{
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) {
        return false;
    }
    auto owner = process_user_sid(process.get());
    return owner && *owner == sid;
}

// A security descriptor owned by the user, whose list grants the user alone any access,
// so processes of other users or of a lower trust level can neither open the lock nor
// make it first.
struct local_free_deleter {
    void operator()(void* memory) const { LocalFree(memory); }
};
using owned_descriptor = std::unique_ptr<void, local_free_deleter>;

result<owned_descriptor> user_only_descriptor(const std::wstring& sid)
{
    const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return last_system_error("ConvertStringSecurityDescriptorToSecurityDescriptorW");
    }
    return owned_descriptor(descriptor);
}

// Set by a restarting instance for the process it starts: "<its process id>:<lock handle>".
constexpr const wchar_t* heir_variable = L"QUILLET_INSTANCE_HEIR";
// How long a restarted process waits for its predecessor to end.
constexpr DWORD predecessor_exit_wait_ms = 30000;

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
    if (arguments == message.end() || !arguments->is_array() || directory == message.end() || !directory->is_string()) {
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

result<std::wstring> instance_name(const std::string& identifier)
{
    auto sid = user_sid();
    if (!sid) {
        return sid.failure();
    }
    auto name = to_wide(identifier);
    if (!name) {
        return name.failure();
    }
    return sanitised(*name + L"-" + *sid);
}

mutex_single_instance::mutex_single_instance(win_event_loop& loop) : m_loop(loop)
{
}

void mutex_single_instance::release()
{
    m_mutex.reset();
}

HANDLE mutex_single_instance::hand_over_for_restart()
{
    if (!m_mutex) {
        return nullptr;
    }
    if (!SetHandleInformation(m_mutex.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
        return nullptr;
    }
    const std::wstring heir = std::to_wstring(GetCurrentProcessId()) + L":" +
                              std::to_wstring(reinterpret_cast<std::uintptr_t>(m_mutex.get()));
    SetEnvironmentVariableW(heir_variable, heir.c_str());
    return m_mutex.get();
}

result<unique_handle> mutex_single_instance::inherited_lock()
{
    wchar_t value[64] = {};
    const DWORD length = GetEnvironmentVariableW(heir_variable, value, 64);
    if (length == 0 || length >= 64) {
        return unique_handle();
    }
    // Only this process is the heir; programs it starts are not.
    SetEnvironmentVariableW(heir_variable, nullptr);
    unsigned long process_id = 0;
    unsigned long long handle_value = 0;
    if (swscanf(value, L"%lu:%llu", &process_id, &handle_value) != 2) {
        return unique_handle();
    }
    unique_handle lock(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle_value)));
    DWORD flags = 0;
    if (!GetHandleInformation(lock.get(), &flags)) {
        (void)lock.release(); // Not a handle of this process: nothing was inherited.
        return unique_handle();
    }
    SetHandleInformation(lock.get(), HANDLE_FLAG_INHERIT, 0);
    // The predecessor keeps its message window until it ends; wait so later launches
    // only ever find this process's window.
    unique_handle predecessor(OpenProcess(SYNCHRONIZE, FALSE, process_id));
    if (predecessor && WaitForSingleObject(predecessor.get(), predecessor_exit_wait_ms) != WAIT_OBJECT_0) {
        return make_error("the instance being restarted did not end");
    }
    return lock;
}

result<instance_role> mutex_single_instance::acquire_impl(const std::string& identifier, const second_launch& launch,
                                                          std::function<void(const second_launch&)> on_second_launch)
{
    if (m_mutex) {
        return make_error("this process already holds the single-instance lock");
    }
    auto named = instance_name(identifier);
    if (!named) {
        return named.failure();
    }
    const std::wstring& base = *named;
    auto inherited = inherited_lock();
    if (!inherited) {
        return inherited.failure();
    }
    unique_handle mutex = std::move(inherited).value();
    if (!mutex) {
        auto sid = user_sid();
        if (!sid) {
            return sid.failure();
        }
        auto descriptor = user_only_descriptor(*sid);
        if (!descriptor) {
            return descriptor.failure();
        }
        SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor->get(), FALSE};
        // "Local\": per session, so a second signed-in session runs its own instance.
        mutex.reset(CreateMutexW(&attributes, FALSE, (L"Local\\" + base).c_str()));
        const DWORD created = GetLastError();
        if (!mutex) {
            // Access denied: a lock of that name exists that this user may not open.
            return system_error("CreateMutexW", created);
        }
        if (created == ERROR_ALREADY_EXISTS) {
            if (auto sent = forward(base, launch); !sent) {
                return sent.failure();
            }
            return instance_role::secondary;
        }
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
                auto decoded = decode_launch(std::string_view(static_cast<const char*>(copy->lpData), copy->cbData));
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
    auto sid = user_sid();
    if (!sid) {
        return sid.failure();
    }
    HWND primary = nullptr;
    // The first instance may hold the mutex but not yet have its window.
    for (DWORD waited = 0; waited <= wait_for_primary_ms && primary == nullptr; waited += 50) {
        for (HWND found = FindWindowExW(HWND_MESSAGE, nullptr, instance_class, window_title.c_str()); found != nullptr;
             found = FindWindowExW(HWND_MESSAGE, found, instance_class, window_title.c_str())) {
            if (window_belongs_to_this_user(found, *sid)) {
                primary = found;
                break;
            }
        }
        if (primary == nullptr) {
            Sleep(50);
        }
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
