/*
 * Fetches update manifests and packages over WinHTTP and installs packages with the Windows
 * Installer. Each request first passes its URL through allowed_url, so the policy is applied to
 * the very host and scheme WinHTTP will use. get then enforces a byte limit, both through
 * Content-Length and while reading, and reports progress for downloads. install_impl checks the
 * package signature, writes it under a fresh name in package_folder, starts the installer and then
 * calls the exit callback. Packages left by earlier installs are deleted when a transport is
 * constructed and before each install.
 */
#include "platform/windows/update_transport.hpp"

#include <windows.h>
#include <winhttp.h>

#include <array>
#include <memory>
#include <optional>

#include "platform/windows/handles.hpp"
#include "platform/windows/process_runner.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"

namespace quillet::platform::windows {
namespace {

struct internet_closer {
    // Lets unique_internet close WinHTTP handles. In get the handles are declared session,
    // connection, request, so they close in the reverse order.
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
    // Read first, before FormatMessageW and the string work can change the thread's last error.
    const DWORD code = GetLastError();
    // Only codes in WinHTTP's range are looked up in winhttp.dll; any other code, or a lookup that
    // yields no text, falls back to system_error.
    if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
        wchar_t* buffer = nullptr;
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        std::string text = length > 0 ? to_utf8_lossy(std::wstring_view(buffer, length)) : std::string();
        if (buffer != nullptr) {
            LocalFree(buffer);
        }
        // Messages from FormatMessageW end in a line break, so "The operation timed out\r\n"
        // becomes "The operation timed out".
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        if (!text.empty()) {
            return make_error(what + ": " + text);
        }
    }
    return system_error(what, code);
}

// Starts msiexec on the package in passive mode: the installer shows progress only and
// needs no input.
status run_windows_installer(const std::wstring& package_path)
{
    const std::wstring installer = resolve_program(L"msiexec.exe");
    std::wstring command_line = build_command_line(installer, {L"/i", package_path, L"/passive", L"/norestart"});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // The installer is started and left running; nothing waits for it.
    if (!CreateProcessW(installer.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        return last_system_error("cannot start the Windows Installer");
    }
    // Both handles are closed at once because the process is never waited on.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return ok();
}

// Deletes the packages earlier installs left. A package whose installer still has it
// open cannot be deleted and stays until a later call.
void remove_leftover_packages(const std::wstring& folder)
{
    WIN32_FIND_DATAW found{};
    // The pattern matches the names install_impl creates: GetTempFileNameW's "qtu" prefix plus
    // ".msi".
    const HANDLE search = FindFirstFileW((folder + L"\\qtu*.msi").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        // Directories are skipped, and a failed delete is ignored so a package still in use is
        // left for a later call.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// What a request needs from an update URL.
struct cracked_url {
    INTERNET_SCHEME scheme = INTERNET_SCHEME_HTTPS;
    std::wstring host;
    INTERNET_PORT port = 0;
    // The path and query, "/" when the URL has neither.
    std::wstring target;
};

std::optional<cracked_url> crack_url(const std::string& url)
{
    auto wide_url = to_wide(url);
    if (!wide_url) {
        return std::nullopt;
    }
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // Lengths of -1 with null pointers make WinHttpCrackUrl point into wide_url instead of
    // copying, so each part is copied into a string before wide_url goes away.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url->c_str(), 0, 0, &parts)) {
        return std::nullopt;
    }
    cracked_url cracked{parts.nScheme, std::wstring(parts.lpszHostName, parts.dwHostNameLength), parts.nPort,
                        std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength)};
    cracked.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (cracked.target.empty()) {
        cracked.target = L"/";
    }
    return cracked;
}

// Parses `url` once and applies the update URL rule to what WinHTTP found, so the checked
// URL is the one requested.
result<cracked_url> allowed_url(const std::string& url, self_heal::http_policy policy)
{
    const auto cracked = crack_url(url);
    std::optional<self_heal::update_url_parts> parts;
    if (cracked) {
        // Any scheme besides https and http is passed to the rule as an empty string.
        const char* scheme = cracked->scheme == INTERNET_SCHEME_HTTPS  ? "https"
                             : cracked->scheme == INTERNET_SCHEME_HTTP ? "http"
                                                                       : "";
        parts = self_heal::update_url_parts{scheme, to_utf8_lossy(cracked->host)};
    }
    // The rule gets both the text of the URL and the parsed parts; when WinHTTP could not parse
    // it, parts is empty.
    if (auto allowed = self_heal::check_update_url_parts(url, parts, policy); !allowed) {
        return allowed.failure();
    }
    return *cracked;
}

} // namespace

status check_update_url(const std::string& url, self_heal::http_policy policy)
{
    const auto allowed = allowed_url(url, policy);
    return allowed ? ok() : status(allowed.failure());
}

std::wstring winhttp_updater_transport::package_folder()
{
    // GetTempPathW's result ends in a backslash, so the folder name is appended directly; a return
    // of 0 means failure, and the empty result tells callers there is no folder.
    wchar_t directory[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
    if (length == 0) {
        return {};
    }
    return std::wstring(directory, length) + L"Quillet Time updates";
}

bool is_windows_installer_package(std::span<const std::uint8_t> package)
{
    constexpr std::array<std::uint8_t, 8> compound_file{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // A package shorter than the eight-byte signature is rejected rather than compared.
    return package.size() >= compound_file.size() &&
           std::equal(compound_file.begin(), compound_file.end(), package.begin());
}

winhttp_updater_transport::winhttp_updater_transport(std::string user_agent, std::function<void()> exit_for_installer,
                                                     self_heal::http_policy policy, installer_launcher launch_installer)
    : m_user_agent(std::move(user_agent)),
      m_exit_for_installer(std::move(exit_for_installer)),
      m_policy(policy),
      m_launch_installer(launch_installer ? std::move(launch_installer) : installer_launcher(run_windows_installer))
{
    // The program starts again only after the installer is done with its package.
    if (const auto folder = package_folder(); !folder.empty()) {
        // Deletion failures are ignored here, so construction never fails because of leftover
        // packages.
        remove_leftover_packages(folder);
    }
}

result<http_response> winhttp_updater_transport::fetch_impl(const std::string& url)
{
    // Manifests are limited to 1 MiB (1 << 20 bytes) and get no progress reports.
    return get(url, max_manifest_bytes, nullptr);
}

result<http_response> winhttp_updater_transport::download_impl(const std::string& url,
                                                               const download_progress& progress)
{
    // Packages are limited to 512 MiB (512 << 20 bytes).
    return get(url, max_package_bytes, &progress);
}

result<http_response> winhttp_updater_transport::get(const std::string& url, std::uint64_t limit,
                                                     const download_progress* progress)
{
    // The URL is checked again on every request, not only by check_update_url.
    const auto parsed = allowed_url(url, m_policy);
    if (!parsed) {
        return parsed.failure();
    }

    // Each request opens its own session, using the system's automatic proxy settings.
    unique_internet session(WinHttpOpen(to_wide_lossy(m_user_agent).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        return winhttp_error("WinHttpOpen");
    }
    unique_internet connection(WinHttpConnect(session.get(), parsed->host.c_str(), parsed->port, 0));
    if (!connection) {
        return winhttp_error("cannot connect to " + to_utf8_lossy(parsed->host));
    }
    // Only https gets TLS; the port comes from the cracked URL, which WinHttpCrackUrl fills with
    // the scheme's default when none is given.
    const DWORD flags = parsed->scheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    unique_internet request(WinHttpOpenRequest(connection.get(), L"GET", parsed->target.c_str(), nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request) {
        return winhttp_error("WinHttpOpenRequest");
    }
    // A redirect never downgrades to plain http.
    DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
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
    // Any status, 404 included, comes back as a response; this method does not judge it.
    response.status_code = static_cast<int>(status_code);

    std::optional<std::uint64_t> content_length;
    wchar_t length_text[32] = {};
    // The size is in bytes, as WinHttpQueryHeaders expects, not in characters.
    DWORD length_size = sizeof length_text;
    if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                            &length_size, WINHTTP_NO_HEADER_INDEX)) {
        content_length = std::wcstoull(length_text, nullptr, 10);
        // A declared length over the limit fails before any body is read; for example, a 600 MiB
        // package is refused at once.
        if (*content_length > limit) {
            return make_error("the response from " + url + " is larger than " + std::to_string(limit) + " bytes");
        }
    }
    if (progress != nullptr && progress->on_started) {
        // on_started gets an empty optional when the server sent no Content-Length.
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
        // The limit is also checked on the bytes actually read, which covers a missing or
        // understated Content-Length. For a manifest, a body of 1,000,000 bytes plus a 65,536-byte
        // chunk exceeds 1,048,576 and fails.
        if (response.body.size() + read > limit) {
            return make_error("the response from " + url + " is larger than " + std::to_string(limit) + " bytes");
        }
        response.body.insert(response.body.end(), buffer.begin(), buffer.begin() + read);
        if (progress != nullptr && progress->on_chunk) {
            progress->on_chunk(read);
        }
    }
    // A body shorter or longer than the declared length fails.
    if (content_length && response.body.size() != *content_length) {
        return make_error("the download from " + url + " ended early");
    }
    return response;
}

status winhttp_updater_transport::install_impl(std::span<const std::uint8_t> package)
{
    // The signature is checked before anything is written to disk.
    if (!is_windows_installer_package(package)) {
        return make_error("the update package is not a Windows Installer package");
    }
    const std::wstring folder = package_folder();
    if (folder.empty()) {
        return last_system_error("GetTempPathW");
    }
    // An existing folder is fine; any other failure stops the install.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return last_system_error("cannot create the folder for update packages");
    }
    remove_leftover_packages(folder);
    wchar_t path[MAX_PATH] = {};
    // A fresh, unpredictable name that no other program has prepared for us.
    if (GetTempFileNameW(folder.c_str(), L"qtu", 0, path) == 0) {
        return last_system_error("GetTempFileNameW");
    }
    std::wstring package_path = std::wstring(path) + L".msi";
    DeleteFileW(path);
    {
        unique_handle file(
            CreateFileW(package_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!is_valid(file)) {
            return last_system_error("cannot write the update package");
        }
        DWORD written = 0;
        // A short write counts as failure just like a failed call.
        if (!WriteFile(file.get(), package.data(), static_cast<DWORD>(package.size()), &written, nullptr) ||
            written != package.size()) {
            // The error is captured first because closing and deleting the file can change the
            // last error.
            const auto failure = last_system_error("cannot write the update package");
            // The handle is closed before the delete because the file was opened with no sharing.
            file.reset();
            DeleteFileW(package_path.c_str());
            return failure;
        }
    }
    if (auto started = m_launch_installer(package_path); !started) {
        // A package whose installer did not start is deleted at once, as the class comment
        // promises.
        DeleteFileW(package_path.c_str());
        return started;
    }
    std::fprintf(stderr, "[updater] the installer is running; exiting so it can replace the program\n");
    // Without an exit callback the program keeps running and install reports success.
    if (m_exit_for_installer) {
        m_exit_for_installer();
    }
    return ok();
}

} // namespace quillet::platform::windows
