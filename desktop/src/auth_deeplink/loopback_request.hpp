#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::auth {

// Limits for one loopback request: the browser sends a short GET.
struct request_limits {
    std::size_t max_head_bytes = 16 * 1024;
    std::size_t max_body_bytes = 64 * 1024;
};

enum class request_state {
    incomplete,
    complete,
    malformed
};

// Reads one HTTP/1.x request from the bytes a connection delivers, in whatever pieces
// they arrive. Stops at the first complete request; never holds more than the limits.
class request_reader {
public:
    explicit request_reader(request_limits limits = {}) : m_limits(limits) {}

    request_state feed(std::string_view bytes);
    request_state state() const { return m_state; }
    // The request target as received, once complete.
    const std::string& target() const { return m_target; }
    const std::string& method() const { return m_method; }

private:
    request_state parse_head(std::string_view head);

    request_limits m_limits;
    request_state m_state = request_state::incomplete;
    std::string m_head;
    bool m_head_done = false;
    std::size_t m_body_remaining = 0;
    std::string m_method;
    std::string m_target;
};

} // namespace quillet::auth
