#pragma once

#include <string>

#include "core/result.hpp"

namespace quillet::platform::windows {

// The system's own text for a Win32 error code (FormatMessageW), without the trailing
// line break; "error <code>" when the system has no text for it.
std::string system_error_text(unsigned long code);

// An error carrying `prefix` and the system's text, e.g. "RegSetValueExW: Access is denied."
error system_error(const std::string& prefix, unsigned long code);
// The same for the calling thread's GetLastError(); read it before anything else runs.
error last_system_error(const std::string& prefix);
// For COM and other HRESULT-returning calls.
error hresult_error(const std::string& prefix, long hr);

} // namespace quillet::platform::windows
