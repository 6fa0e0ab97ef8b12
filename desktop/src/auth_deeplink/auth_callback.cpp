/*
 * Turns sign-in callbacks into auth_callback values and emits them as events. URLs are trimmed,
 * checked for a scheme and cut to their query without the fragment, and each pair from
 * for_each_pair is form-decoded; loopback request targets skip decoding. Both paths keep only the
 * first code and the first error. Every kept value passes through to_valid_utf8, so to_payload
 * always builds JSON from valid UTF-8.
 */
#include "auth_deeplink/auth_callback.hpp"

#include <cstdint>

namespace quillet::auth {

namespace {

// Appended by to_valid_utf8 once for each byte that does not start a valid sequence.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The value of one hex digit of either case, or -1, which decode_form_component reads as "not an
// escape".
int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is not valid.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Lead bytes C2–DF take one continuation byte, E0–EF two and F0–F4 three; any other lead
    // yields 0. Only the second byte gets a narrowed range, so E0 80 80 is refused because E0
    // needs A0–BF next.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) {
            low = 0xA0; // no overlong forms
        } else if (b0 == 0xED) {
            high = 0x9F; // no surrogates
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) {
            low = 0x90;
        } else if (b0 == 0xF4) {
            high = 0x8F; // nothing past U+10FFFF
        }
    } else {
        return 0;
    }
    // A sequence cut off by the end is invalid. For trailing E2 82, E2 gets 0 here and 82 gets 0
    // as a lead byte, so to_valid_utf8 writes two replacements.
    if (i + length > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        const auto lo = k == 1 ? low : static_cast<unsigned char>(0x80);
        const auto hi = k == 1 ? high : static_cast<unsigned char>(0xBF);
        if (b < lo || b > hi) {
            return 0;
        }
    }
    return length;
}

struct query_pair {
    std::string_view name;
    std::string_view value;
};

// Splits a query on "&", skipping empty pieces. `require_equals` drops pieces without "=";
// otherwise such a piece has an empty value.
template <typename Visit>
void for_each_pair(std::string_view query, bool require_equals, Visit&& visit)
{
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (piece.empty()) {
            continue;
        }
        // Only the first "=" splits. For example, "code=a=b&&flag" visits (code, "a=b"), skips the
        // empty piece, then visits (flag, empty) unless require_equals is set.
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos) {
            if (!require_equals) {
                visit(query_pair{piece, {}});
            }
            continue;
        }
        visit(query_pair{piece.substr(0, eq), piece.substr(eq + 1)});
    }
}

// True when the text before the first ":" is a letter followed by letters, digits, "+", "-" or
// ".", as in "https:" or "x-app:"; ":x" and "1a:" are refused.
bool has_scheme(std::string_view url)
{
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!is_alpha(url[0])) {
        return false;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

std::string_view trim_spaces_and_controls(std::string_view s)
{
    // Every byte up to 0x20 counts, so tabs and newlines go too; bytes from 0x80 up stay because
    // of the unsigned cast.
    auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!s.empty() && is_trimmed(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_trimmed(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

} // namespace

json to_payload(const auth_callback& callback)
{
    json payload = json::object();
    payload["code"] = callback.code ? json(*callback.code) : json(nullptr);
    payload["error"] = callback.error ? json(*callback.error) : json(nullptr);
    return payload;
}

std::string to_valid_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            out.append(replacement);
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string decode_form_component(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return to_valid_utf8(bytes);
}

std::optional<auth_callback> callback_from_url(std::string_view url)
{
    url = trim_spaces_and_controls(url);
    if (!has_scheme(url)) {
        return std::nullopt;
    }
    const auto question = url.find('?');
    if (question == std::string_view::npos) {
        return std::nullopt;
    }
    auto query = url.substr(question + 1);
    // The fragment is cut before splitting, so "?code=a#x" yields the code "a".
    if (const auto hash = query.find('#'); hash != std::string_view::npos) {
        query = query.substr(0, hash);
    }
    auth_callback found;
    for_each_pair(query, false, [&](const query_pair& pair) {
        // Names are decoded before matching, so a percent-escaped "code" counts too. A later
        // duplicate is ignored because the first one is already set.
        const auto name = decode_form_component(pair.name);
        if (name == "code" && !found.code) {
            found.code = decode_form_component(pair.value);
        } else if (name == "error" && !found.error) {
            found.error = decode_form_component(pair.value);
        }
    });
    if (!found.code && !found.error) {
        return std::nullopt;
    }
    return found;
}

std::vector<auth_callback> callbacks_from_payload(std::string_view payload_text)
{
    std::vector<auth_callback> callbacks;
    // Parsing without exceptions returns a discarded value for malformed JSON. That value, or any
    // non-array, gives an empty list, and non-string elements are skipped below.
    const auto parsed = json::parse(payload_text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) {
        return callbacks;
    }
    for (const auto& entry : parsed) {
        if (!entry.is_string()) {
            continue;
        }
        if (auto callback = callback_from_url(entry.get_ref<const std::string&>())) {
            callbacks.push_back(std::move(*callback));
        }
    }
    return callbacks;
}

void forward_deep_links(const std::vector<std::string>& urls, event_sink& events)
{
    for (const auto& url : urls) {
        if (auto callback = callback_from_url(url)) {
            events.emit(callback_event, to_payload(*callback));
        }
    }
}

void forward_deep_link_payload(std::string_view payload_text, event_sink& events)
{
    for (const auto& callback : callbacks_from_payload(payload_text)) {
        events.emit(callback_event, to_payload(callback));
    }
}

std::optional<auth_callback> callback_from_request_target(std::string_view target)
{
    const auto question = target.find('?');
    if (question == std::string_view::npos) {
        return std::nullopt;
    }
    auth_callback found;
    // Here require_equals drops bare names, and names compare as received, so an escaped name does
    // not match. Values are only repaired to valid UTF-8 and are never percent-decoded.
    for_each_pair(target.substr(question + 1), true, [&](const query_pair& pair) {
        if (pair.name == "code" && !found.code) {
            found.code = to_valid_utf8(pair.value);
        } else if (pair.name == "error" && !found.error) {
            found.error = to_valid_utf8(pair.value);
        }
    });
    if (!found.code && !found.error) {
        return std::nullopt;
    }
    return found;
}

} // namespace quillet::auth
