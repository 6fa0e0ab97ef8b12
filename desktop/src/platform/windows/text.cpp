/*
 * Converts between UTF-8 and UTF-16 for Win32 calls. Two shared helpers do the work. The strict
 * pair rejects invalid input with an error, and the lossy pair asks for replacement of invalid
 * sequences and returns an empty string if conversion still fails.
 */
#include "platform/windows/text.hpp"

#include <windows.h>

#include <climits>

namespace quillet::platform::windows {
namespace {

result<std::wstring> widen(std::string_view utf8, DWORD flags)
{
    // Empty input returns at once, because the API returns 0 for zero-length input, which would
    // otherwise read as failure.
    if (utf8.empty()) {
        return std::wstring();
    }
    // The API takes int lengths, so larger input cannot be passed.
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        return make_error("text is too long");
    }
    const int length = static_cast<int>(utf8.size());
    // A first call with no buffer gives the required length; because the length is explicit, no
    // terminator is counted.
    const int needed = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, nullptr, 0);
    if (needed <= 0) {
        return make_error("Data is not UTF-8 encoded");
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, wide.data(), needed);
    return wide;
}

result<std::string> narrow(std::wstring_view utf16, DWORD flags)
{
    if (utf16.empty()) {
        return std::string();
    }
    if (utf16.size() > static_cast<std::size_t>(INT_MAX)) {
        return make_error("text is too long");
    }
    const int length = static_cast<int>(utf16.size());
    const int needed = WideCharToMultiByte(CP_UTF8, flags, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return make_error("text is not valid UTF-16");
    }
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, flags, utf16.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

} // namespace

result<std::wstring> to_wide(std::string_view utf8)
{
    // Invalid byte sequences make the conversion fail instead of being replaced.
    return widen(utf8, MB_ERR_INVALID_CHARS);
}

result<std::string> to_utf8(std::wstring_view utf16)
{
    return narrow(utf16, WC_ERR_INVALID_CHARS);
}

std::wstring to_wide_lossy(std::string_view utf8)
{
    auto wide = widen(utf8, 0);
    return wide ? std::move(wide).value() : std::wstring();
}

std::string to_utf8_lossy(std::wstring_view utf16)
{
    auto utf8 = narrow(utf16, 0);
    return utf8 ? std::move(utf8).value() : std::string();
}

} // namespace quillet::platform::windows
