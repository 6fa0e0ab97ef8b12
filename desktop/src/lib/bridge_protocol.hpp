#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/window.hpp"

namespace quillet {

// One call from a page: {"id": <positive integer>, "cmd": "<name>", "args": {…}}.
struct bridge_call {
    std::uint64_t id = 0;
    std::string command;
    json args = json::object();
};

// Longest message accepted; anything larger is not a call the web client makes.
inline constexpr std::size_t max_message_bytes = 1024 * 1024;

// Reads one message. When the text is JSON with a usable id but a bad `cmd` or `args`,
// the error names it and `id_for_reply` is set so the caller can still answer.
struct decode_failure {
    std::string message;
    std::uint64_t id_for_reply = 0;
};
result<bridge_call> decode_call(std::string_view text, decode_failure* failure = nullptr);

// Script text that settles call `id` in the page. `value` is the result or the error
// text; both are spliced in only as JSON.
std::string reply_script(std::uint64_t id, bool ok, const json& value);
// Script text that delivers an event to every handler the page registered for it.
std::string emit_script(std::string_view event, const json& payload);
// JSON text safe to splice into script source: non-ASCII and the line separators are
// escaped, so nothing in it can end a string or a script.
std::string script_json(const json& value);

// The page-side object, injected at document start into main frames. `post_expression`
// is the backend's message channel (a JS function of one string); `frame_token` is
// prefixed to every message so the backend can tell the main frame's posts from a
// sub-frame's (which cannot read the token).
std::string bridge_script(std::string_view platform_name, std::string_view post_expression,
                          std::string_view frame_token);

// Which pages may call the shell: the embedded origin and, in a development build, the
// web client's development server; only main frames. A refused origin is logged once.
class origin_policy {
public:
    origin_policy(std::string embedded_origin, std::string dev_server_origin);

    bool allows(const platform::web_message& message);
    // The diagnostic lines written so far (also written to standard error).
    std::vector<std::string> logged() const;

private:
    std::string m_embedded;
    std::string m_dev_server;
    mutable std::mutex m_mutex;
    std::set<std::string> m_reported;
    std::vector<std::string> m_logged;
};

// The scheme, host and port of a URL, as a page's origin ("quillet://localhost").
std::string origin_of(std::string_view url);

} // namespace quillet
