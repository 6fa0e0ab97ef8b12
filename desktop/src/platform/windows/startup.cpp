/*
 * Converts the process's set-up and the per-user URL scheme registration into Win32 calls.
 * prepare_process runs once before any window, and executable_path supplies the path that
 * register_url_scheme and ensure_url_scheme write. ensure_url_scheme reads the scheme's current
 * open command and lets decide_scheme_registration choose, with a file-exists check, whether to
 * call register_url_scheme. All registry writes go through set_string under HKEY_CURRENT_USER, so
 * no administrator rights are involved.
 */
#include "platform/windows/startup.hpp"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>

#include "platform/windows/handles.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/url_scheme_rule.hpp"

namespace quillet::platform::windows {
namespace {

// Creates the key if it is missing, or opens it if not, with write access only; a null `name`
// writes the key's default value.
status set_string(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value)
{
    HKEY raw = nullptr;
    LSTATUS code = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (code != ERROR_SUCCESS) {
        return system_error("cannot create " + to_utf8_lossy(path), static_cast<unsigned long>(code));
    }
    unique_key key(raw);
    // The byte count includes the terminating null, e.g. "URL:X" is 5 characters, so 6 × 2 = 12
    // bytes.
    code = RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (code != ERROR_SUCCESS) {
        return system_error("cannot write " + to_utf8_lossy(path), static_cast<unsigned long>(code));
    }
    return ok();
}

} // namespace

void prepare_process()
{
    // Set before any window exists, since windows are created under the awareness in force at the
    // time.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // Only when there is no standard error already (a GUI program started from Explorer
    // has none; one started by a test or a pipe keeps what it was given).
    if (GetStdHandle(STD_ERROR_HANDLE) == nullptr && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::FILE* ignored = nullptr;
        // Points both C streams at the attached console, so printf and std::cerr output appears in
        // the parent's terminal.
        freopen_s(&ignored, "CONOUT$", "w", stderr);
        freopen_s(&ignored, "CONOUT$", "w", stdout);
    }
}

std::string executable_path()
{
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        // A length equal to the buffer size means the path was truncated, so the buffer doubles
        // (260, 520, …) and the call repeats; zero means failure and gives an empty string.
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return to_utf8_lossy(path);
        }
        path.resize(path.size() * 2);
    }
}

std::string url_scheme_command(const std::string& executable)
{
    return "\"" + executable + "\" \"%1\"";
}

status register_url_scheme(const std::string& scheme, const std::string& display_name, const std::string& executable)
{
    // The scheme becomes a registry key name, so a backslash or slash would create nested keys
    // instead.
    if (scheme.empty() || scheme.find_first_of("\\/ ") != std::string::npos) {
        return make_error("invalid URL scheme " + scheme);
    }
    const std::wstring root = L"Software\\Classes\\" + to_wide_lossy(scheme);
    // Each write stops the sequence on failure, leaving values already written in place.
    if (auto written = set_string(HKEY_CURRENT_USER, root, nullptr, to_wide_lossy("URL:" + display_name)); !written) {
        return written;
    }
    // An empty "URL Protocol" value is what marks the class as a URL scheme to the shell.
    if (auto written = set_string(HKEY_CURRENT_USER, root, L"URL Protocol", L""); !written) {
        return written;
    }
    // ",0" selects the executable's first icon resource.
    if (auto written =
            set_string(HKEY_CURRENT_USER, root + L"\\DefaultIcon", nullptr, to_wide_lossy("\"" + executable + "\",0"));
        !written) {
        return written;
    }
    return set_string(HKEY_CURRENT_USER, root + L"\\shell\\open\\command", nullptr,
                      to_wide_lossy(url_scheme_command(executable)));
}

status ensure_url_scheme(const std::string& scheme, const std::string& display_name, const std::string& executable)
{
    const std::wstring command_key = L"Software\\Classes\\" + to_wide_lossy(scheme) + L"\\shell\\open\\command";
    std::optional<std::string> registered;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, command_key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) ==
        ERROR_SUCCESS) {
        // One extra character past the size the first call reported leaves room for a terminator;
        // wcsnlen then trims at the first null. If either read fails, `registered` stays empty.
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        if (RegGetValueW(HKEY_CURRENT_USER, command_key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(),
                         &size) == ERROR_SUCCESS) {
            value.resize(wcsnlen(value.c_str(), value.size()));
            registered = to_utf8_lossy(value);
        }
    }
    const auto decision = decide_scheme_registration(registered, [](const std::string& program) {
        // A registered program counts as present only if the path exists and is not a directory.
        const DWORD attributes = GetFileAttributesW(to_wide_lossy(program).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    });
    if (decision == scheme_registration::keep) {
        return ok();
    }
    return register_url_scheme(scheme, display_name, executable);
}

} // namespace quillet::platform::windows
