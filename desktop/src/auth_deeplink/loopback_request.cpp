/*
 * Reads one HTTP/1.x request incrementally for the loopback listener. feed buffers bytes until the
 * blank line that ends the head and refuses heads over max_head_bytes. parse_head then checks the
 * request line and headers and records the target and Content-Length, after which bytes only count
 * down the body. Once the state is complete or malformed it stays put, and the target is set only
 * when the head parsed.
 */
#include "auth_deeplink/loopback_request.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quillet::auth {

namespace {

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A trailing "\r" is trimmed too, so CRLF and bare-LF header lines compare alike.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

bool is_token_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Where the head ends (the index just past the blank line), or npos.
std::size_t head_end(std::string_view data)
{
    // Accepts both "\n\n" and "\n\r\n". For "GET / HTTP/1.1\r\n\r\n", the '\n' at 15 is followed
    // by "\r\n", so 18 is returned, the full length.
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '\n') {
            continue;
        }
        if (i + 1 < data.size() && data[i + 1] == '\n') {
            return i + 2;
        }
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') {
            return i + 3;
        }
    }
    return std::string_view::npos;
}

} // namespace

request_state request_reader::feed(std::string_view bytes)
{
    if (m_state != request_state::incomplete) {
        return m_state;
    }
    if (!m_head_done) {
        // Search only where a new terminator can be: the tail of what we had plus the new bytes.
        const auto before = m_head.size();
        // Up to three bytes past the limit are kept. A head with no terminator can then grow
        // beyond the limit and be refused, instead of stalling at exactly the limit.
        const auto room = m_limits.max_head_bytes + 3 - std::min(before, m_limits.max_head_bytes + 3);
        m_head.append(bytes.substr(0, std::min(bytes.size(), room)));
        // A terminator is at most three bytes and the old bytes held none, so it can only start in
        // their last three. Searching from there avoids rescanning the whole head on each feed.
        const auto search_from = before > 3 ? before - 3 : 0;
        const auto end = head_end(std::string_view(m_head).substr(search_from));
        if (end == std::string_view::npos) {
            if (m_head.size() > m_limits.max_head_bytes) {
                return m_state = request_state::malformed;
            }
            return m_state;
        }
        const auto head_size = search_from + end;
        if (head_size > m_limits.max_head_bytes) {
            return m_state = request_state::malformed;
        }
        // How many of the new bytes belong to the head; the rest are body. With 10 bytes held and
        // an 18-byte head, the first 8 new bytes finish the head, and resize drops any body bytes
        // appended with them.
        const auto consumed_from_bytes = head_size - before;
        m_head.resize(head_size);
        m_head_done = true;
        if (parse_head(m_head) == request_state::malformed) {
            return m_state = request_state::malformed;
        }
        bytes = bytes.substr(std::min(bytes.size(), consumed_from_bytes));
    }
    // Body bytes are counted, not kept. Without a Content-Length nothing remains, so the request
    // completes with its head.
    const auto take = std::min(bytes.size(), m_body_remaining);
    m_body_remaining -= take;
    if (m_body_remaining == 0) {
        m_state = request_state::complete;
    }
    return m_state;
}

request_state request_reader::parse_head(std::string_view head)
{
    const auto line_end = head.find('\n');
    auto request_line = head.substr(0, line_end);
    if (!request_line.empty() && request_line.back() == '\r') {
        request_line.remove_suffix(1);
    }
    const auto first_space = request_line.find(' ');
    if (first_space == std::string_view::npos || first_space == 0) {
        return request_state::malformed;
    }
    const auto method = request_line.substr(0, first_space);
    if (!std::all_of(method.begin(), method.end(), is_token_char)) {
        return request_state::malformed;
    }
    const auto rest = request_line.substr(first_space + 1);
    const auto second_space = rest.find(' ');
    if (second_space == std::string_view::npos || second_space == 0) {
        return request_state::malformed;
    }
    const auto target = rest.substr(0, second_space);
    const auto version = rest.substr(second_space + 1);
    // The request line must be exactly method, one space, target, one space, version, as in "GET
    // /cb?code=x HTTP/1.1"; an extra space anywhere is refused.
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return request_state::malformed;
    }
    for (char c : target) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return request_state::malformed;
        }
    }

    bool has_length = false;
    std::size_t length = 0;
    auto lines = head.substr(line_end + 1);
    while (!lines.empty()) {
        const auto end = lines.find('\n');
        auto line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view{} : lines.substr(end + 1);
        line = trim(line);
        if (line.empty()) {
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            return request_state::malformed;
        }
        const auto name = line.substr(0, colon);
        const auto value = trim(line.substr(colon + 1));
        if (iequals(name, "Transfer-Encoding")) {
            // A sign-in callback never has a body worth streaming; refuse rather than guess.
            return request_state::malformed;
        }
        if (iequals(name, "Content-Length")) {
            std::size_t parsed = 0;
            // from_chars accepts only digits here, so a sign, an inner space or a value beyond
            // size_t is refused. A repeated Content-Length must match: "5" then "5" passes, "5"
            // then "6" does not.
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
            if (ec != std::errc{} || ptr != value.data() + value.size() || (has_length && parsed != length)) {
                return request_state::malformed;
            }
            has_length = true;
            length = parsed;
        }
    }
    if (length > m_limits.max_body_bytes) {
        return request_state::malformed;
    }
    m_body_remaining = length;
    m_method = std::string(method);
    m_target = std::string(target);
    // Complete here only means the head is acceptable; feed decides completeness from the body
    // count.
    return request_state::complete;
}

} // namespace quillet::auth
