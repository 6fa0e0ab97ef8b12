#include "platform/windows/update_transport.hpp"

#include <windows.h>
#include <winhttp.h>

#include <array>
#include <memory>

#include "platform/windows/handles.hpp"
#include "platform/windows/process_runner.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"

namespace quillet::platform::windows {
namespace {

struct internet_closer {
    void operator()(HINTERNET handle) const
    {
        if (handle != nullptr) {
            WinHttpCloseHandle(handle);
        }
    }
};
using unique_internet = std::unique_ptr<void, internet_closer>;

// WinHTTP's own error codes are described by winhttp.dll, not by the system table.
error winhttp_error(const std::string& what)
{
    const DWORD code = GetLastError();
    if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
        wchar_t* buffer = nullptr;
        const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                                FORMAT_MESSAGE_IGNORE_INSERTS,
                                            GetModuleHandleW(L"winhttp.dll"), code, 0,
                                            reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        std::string text = length > 0 ? to_utf8_lossy(std::wstring_view(buffer, length)) : std::string();
        if (buffer != nullptr) {
            LocalFree(buffer);
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        if (!text.empty()) {
            return make_error(what + ": " + text);
        }
    }
    return system_error(what, code);
}

} // namespace

bool is_windows_installer_package(std::span<const std::uint8_t> package)
{
    constexpr std::array<std::uint8_t, 8> compound_file{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    return package.size() >= compound_file.size() &&
           std::equal(compound_file.begin(), compound_file.end(), package.begin());
}

winhttp_updater_transport::winhttp_updater_transport(std::string user_agent, std::function<void()> exit_for_installer)
    : m_user_agent(std::move(user_agent)), m_exit_for_installer(std::move(exit_for_installer))
{
}

result<http_response> winhttp_updater_transport::fetch_impl(const std::string& url)
{
    return get(url, max_manifest_bytes, nullptr);
}

result<http_response> winhttp_updater_transport::download_impl(const std::string& url,
                                                               const download_progress& progress)
{
    return get(url, max_package_bytes, &progress);
}

result<http_response> winhttp_updater_transport::get(const std::string& url, std::uint64_t limit,
                                                     const download_progress* progress)
{
    auto wide_url = to_wide(url);
    if (!wide_url) {
        return wide_url.failure();
    }
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url->c_str(), 0, 0, &parts)) {
        return winhttp_error("invalid update URL " + url);
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) {
        target = L"/";
    }

    unique_internet session(WinHttpOpen(to_wide_lossy(m_user_agent).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        return winhttp_error("WinHttpOpen");
    }
    unique_internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) {
        return winhttp_error("cannot connect to " + to_utf8_lossy(host));
    }
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    unique_internet request(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                               WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request) {
        return winhttp_error("WinHttpOpenRequest");
    }
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        return winhttp_error("request to " + url + " failed");
    }

    http_response response;
    DWORD status_code = 0;
    DWORD size = sizeof status_code;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status_code, &size, WINHTTP_NO_HEADER_INDEX)) {
        return winhttp_error("no status code from " + url);
    }
    response.status_code = static_cast<int>(status_code);

    std::optional<std::uint64_t> content_length;
    wchar_t length_text[32] = {};
    DWORD length_size = sizeof length_text;
    if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                            &length_size, WINHTTP_NO_HEADER_INDEX)) {
        content_length = std::wcstoull(length_text, nullptr, 10);
        if (*content_length > limit) {
            return make_error("the response from " + url + " is larger than " + std::to_string(limit) + " bytes");
        }
    }
    if (progress != nullptr && progress->on_started) {
        progress->on_started(content_length);
    }
    std::array<std::uint8_t, 64 * 1024> buffer{};
    while (true) {
        DWORD read = 0;
        if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
            return winhttp_error("reading " + url + " failed");
        }
        if (read == 0) {
            break;
        }
        if (response.body.size() + read > limit) {
            return make_error("the response from " + url + " is larger than " + std::to_string(limit) + " bytes");
        }
        response.body.insert(response.body.end(), buffer.begin(), buffer.begin() + read);
        if (progress != nullptr && progress->on_chunk) {
            progress->on_chunk(read);
        }
    }
    if (content_length && response.body.size() != *content_length) {
        return make_error("the download from " + url + " ended early");
    }
    return response;
}

status winhttp_updater_transport::install_impl(std::span<const std::uint8_t> package)
{
    if (!is_windows_installer_package(package)) {
        return make_error("the update package is not a Windows Installer package");
    }
    wchar_t directory[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH + 1, directory) == 0) {
        return last_system_error("GetTempPathW");
    }
    wchar_t path[MAX_PATH] = {};
    // A fresh, unpredictable name that no other program has prepared for us.
    if (GetTempFileNameW(directory, L"qtu", 0, path) == 0) {
        return last_system_error("GetTempFileNameW");
    }
    std::wstring package_path = std::wstring(path) + L".msi";
    DeleteFileW(path);
    {
        unique_handle file(CreateFileW(package_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!is_valid(file)) {
            return last_system_error("cannot write the update package");
        }
        DWORD written = 0;
        if (!WriteFile(file.get(), package.data(), static_cast<DWORD>(package.size()), &written, nullptr) ||
            written != package.size()) {
            return last_system_error("cannot write the update package");
        }
    }
    // Passive: the installer shows progress only and needs no input.
    const std::wstring installer = resolve_program(L"msiexec.exe");
    std::wstring command_line = build_command_line(installer, {L"/i", package_path, L"/passive", L"/norestart"});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(installer.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        const auto failure = last_system_error("cannot start the Windows Installer");
        DeleteFileW(package_path.c_str());
        return failure;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    std::fprintf(stderr, "[updater] the installer is running; exiting so it can replace the program\n");
    if (m_exit_for_installer) {
        m_exit_for_installer();
    }
    return ok();
}

} // namespace quillet::platform::windows
