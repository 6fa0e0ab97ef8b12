#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

// The one place where text crosses between the shell (UTF-8 everywhere) and the Win32
// wide-character APIs (UTF-16).
namespace quillet::platform::windows {

// Invalid UTF-8 is an error rather than a silent replacement, so secrets and paths are
// never altered on the way in.
result<std::wstring> to_wide(std::string_view utf8);
// Unpaired surrogates are an error for the same reason.
result<std::string> to_utf8(std::wstring_view utf16);

// For texts the shell composes itself (labels, tooltips): invalid sequences become U+FFFD.
std::wstring to_wide_lossy(std::string_view utf8);
std::string to_utf8_lossy(std::wstring_view utf16);

} // namespace quillet::platform::windows
