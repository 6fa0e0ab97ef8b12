#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace quillet {

// True when `argument` is a URL of the shell's own scheme ("quillettime:").
bool is_deep_link(std::string_view argument);

// The "native-auth-callback" payload for a callback URL: its query read as form-encoded
// pairs (percent escapes decoded, "+" as a space), the first `code` and the first
// `error`. nullopt when it carries neither.
std::optional<json> auth_callback_from_url(std::string_view url);

// Decodes one form-encoded component; a "%" not followed by two hex digits stays as is.
std::string form_decode(std::string_view component);

} // namespace quillet
