#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.hpp"
#include "core/json.hpp"

namespace quillet::auth {

inline constexpr std::string_view callback_event = "native-auth-callback";

// What a sign-in callback URL carried back from the browser.
struct auth_callback {
    std::optional<std::string> code;
    std::optional<std::string> error;
    bool operator==(const auth_callback&) const = default;
};

// The event payload: `code` then `error`, an absent one as null.
json to_payload(const auth_callback& callback);

// Text as valid UTF-8: every byte sequence that is not valid becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// One form-encoded name or value: "+" reads as a space and percent escapes are decoded;
// a "%" not followed by two hex digits stays as it is. Decoded bytes that are not valid
// UTF-8 become U+FFFD.
std::string decode_form_component(std::string_view text);

// The callback carried by a deep-link URL: the first `code` and the first `error` of its
// form-encoded query. Nothing when the URL does not parse or carries neither.
std::optional<auth_callback> callback_from_url(std::string_view url);

// The callbacks in a deep-link event payload (a JSON array of URL texts), one per URL
// that carries one, in order. A payload that does not parse yields none.
std::vector<auth_callback> callbacks_from_payload(std::string_view payload_text);

// Emits "native-auth-callback" for every URL that carries a callback.
void forward_deep_links(const std::vector<std::string>& urls, event_sink& events);
void forward_deep_link_payload(std::string_view payload_text, event_sink& events);

// The callback in a loopback request target ("/path?query"): pieces of the query split on
// "&", name before the first "=", value after it taken as received (no decoding); pieces
// without "=" are ignored.
std::optional<auth_callback> callback_from_request_target(std::string_view target);

} // namespace quillet::auth
