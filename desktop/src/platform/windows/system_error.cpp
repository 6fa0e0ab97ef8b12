/*
 * Turns Win32 error codes and HRESULTs into error values whose text is the system's message after
 * a caller's prefix. All three error builders share system_error_text.
 */
#include "platform/windows/system_error.hpp"

#include <windows.h>

#include <cstdio>

#include "platform/windows/text.hpp"

namespace quillet::platform::windows {

std::string system_error_text(unsigned long code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through `buffer`,
    // which LocalFree releases; IGNORE_INSERTS leaves %1-style placeholders unexpanded.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text = to_utf8_lossy(std::wstring_view(buffer, length));
    }
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        // The longest output, "error 4294967295 (0xFFFFFFFF)", is 29 characters.
        char fallback[40];
        std::snprintf(fallback, sizeof fallback, "error %lu (0x%08lX)", code, code);
        text = fallback;
    }
    return text;
}

error system_error(const std::string& prefix, unsigned long code)
{
    return make_error(prefix + ": " + system_error_text(code));
}

error last_system_error(const std::string& prefix)
{
    return system_error(prefix, GetLastError());
}

error hresult_error(const std::string& prefix, long hr)
{
    // The HRESULT's bits are passed unchanged as the code.
    return make_error(prefix + ": " + system_error_text(static_cast<unsigned long>(hr)));
}

} // namespace quillet::platform::windows
