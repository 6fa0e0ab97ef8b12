/*
 * Builds and checks the text that passes between the page and the shell. decode_call turns one
 * posted message into a bridge_call. reply_script and emit_script wrap results and events as calls
 * on the page object that bridge_script injects, and script_json is the only way values reach that
 * script text. origin_policy decides which senders are served, and origin_of reduces URLs to the
 * origin strings it compares.
 */
#include "lib/bridge_protocol.hpp"

#include <cctype>
#include <cstdio>

namespace quillet {

result<bridge_call> decode_call(std::string_view text, decode_failure* failure)
{
    // The text is copied into *failure when the caller asked for it, then moved into the returned
    // error; an id of 0 means there is no call to answer.
    auto fail = [&](std::string message, std::uint64_t id) -> result<bridge_call> {
        if (failure) {
            *failure = decode_failure{message, id};
        }
        return make_error(std::move(message));
    };
    // The size is checked before parsing, so an oversized message is never parsed at all.
    if (text.size() > max_message_bytes) {
        return fail("message is too large", 0);
    }
    // The parser stops at a NUL byte; what follows it must not ride along unread.
    json message =
        text.find('\0') == std::string_view::npos ? json::parse(text, nullptr, false) : json(json::value_t::discarded);
    if (message.is_discarded()) {
        return fail("message is not JSON", 0);
    }
    if (!message.is_object()) {
        return fail("message is not a JSON object", 0);
    }
    auto id = message.find("id");
    // Only a JSON unsigned integer above zero passes, so -1, 1.5, "7" and 0 are all refused; with
    // no usable id the failure carries id 0.
    if (id == message.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0) {
        return fail("message id must be a positive integer", 0);
    }
    bridge_call call;
    call.id = id->get<std::uint64_t>();
    auto command = message.find("cmd");
    if (command == message.end() || !command->is_string() || command->get_ref<const std::string&>().empty()) {
        return fail("message cmd must be a non-empty string", call.id);
    }
    call.command = command->get<std::string>();
    auto args = message.find("args");
    // A missing or null args leaves the default empty object, so handlers always receive an
    // object.
    if (args != message.end() && !args->is_null()) {
        if (!args->is_object()) {
            return fail("command " + call.command + ": args must be an object", call.id);
        }
        call.args = std::move(*args);
    }
    return call;
}

std::string script_json(const json& value)
{
    // ensure_ascii turns every non-ASCII character (U+2028 and U+2029 included) into a
    // \u escape; replacing invalid UTF-8 keeps a hostile string from aborting the dump.
    std::string text = value.dump(-1, ' ', true, json::error_handler_t::replace);
    // "</script" cannot occur in evaluated script, but escaping "<" costs nothing and
    // keeps the text safe wherever it ends up.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '<') {
            escaped += "\\u003c";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string reply_script(std::uint64_t id, bool ok, const json& value)
{
    // The leading && makes the script do nothing when the page has no bridge object. The id and
    // the flag are spliced in as a plain number and a literal; the value goes through script_json.
    return "window.__QUILLET_NATIVE__&&window.__QUILLET_NATIVE__.__reply(" + std::to_string(id) + "," +
           (ok ? "true" : "false") + "," + script_json(value) + ");";
}

std::string emit_script(std::string_view event, const json& payload)
{
    // The event name also goes through script_json, so quotes in it stay inside a string literal.
    return "window.__QUILLET_NATIVE__&&window.__QUILLET_NATIVE__.__emit(" + script_json(json(std::string(event))) +
           "," + script_json(payload) + ");";
}

std::string bridge_script(std::string_view platform_name, std::string_view post_expression,
                          std::string_view frame_token)
{
    std::string script = R"JS((() => {
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__QUILLET_NATIVE__")) return;
  const post = @POST@;
  const token = @TOKEN@;
  const pending = new Map();
  const handlers = new Map();
  let nextId = 1;
  const native = {
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          post(token + "\n" + JSON.stringify({ id, cmd: String(command), args: args === undefined ? {} : args }));
        } catch (error) {
          pending.delete(id);
          reject(String(error));
        }
      });
    },
    listen(event, handler) {
      const name = String(event);
      if (typeof handler !== "function") return Promise.reject("handler must be a function");
      const entry = { handler };
      if (!handlers.has(name)) handlers.set(name, new Set());
      handlers.get(name).add(entry);
      return Promise.resolve(() => { const set = handlers.get(name); if (set) set.delete(entry); });
    },
    platform: @PLATFORM@,
    __reply(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value); else call.reject(value);
    },
    __emit(name, payload) {
      const set = handlers.get(String(name));
      if (!set) return;
      for (const entry of Array.from(set)) {
        try { entry.handler(payload); } catch (error) { console.error("[bridge] event handler failed:", error); }
      }
    },
  };
  Object.defineProperty(window, "__QUILLET_NATIVE__", { value: Object.freeze(native), writable: false, configurable: false, enumerable: false });
})();
)JS";
    auto replace = [&](std::string_view marker, const std::string& value) {
        const auto at = script.find(marker);
        script.replace(at, marker.size(), value);
    };
    // Each marker occurs once in the template, and replace changes only the first occurrence. The
    // post expression is spliced in raw, as code, while the token and the platform name go in as
    // JSON string literals.
    replace("@POST@", std::string(post_expression));
    replace("@TOKEN@", script_json(json(std::string(frame_token))));
    replace("@PLATFORM@", script_json(json(std::string(platform_name))));
    return script;
}

origin_policy::origin_policy(std::string embedded_origin, std::string dev_server_origin)
    : m_embedded(std::move(embedded_origin)), m_dev_server(std::move(dev_server_origin))
{
}

bool origin_policy::allows(const platform::web_message& message)
{
    // The dev server counts only when its origin is non-empty, so an empty message origin never
    // matches an unset one.
    const bool known_origin = message.origin == m_embedded || (!m_dev_server.empty() && message.origin == m_dev_server);
    if (known_origin && message.frame == platform::frame_kind::main) {
        return true;
    }
    // Once per origin and frame kind, so a page that keeps calling cannot flood the log.
    const std::string key = (message.frame == platform::frame_kind::main ? "main " : "sub ") + message.origin;
    std::lock_guard lock(m_mutex);
    if (m_reported.insert(key).second) {
        std::string line = "[bridge] rejected call from " + message.origin;
        std::fprintf(stderr, "%s\n", line.c_str());
        m_logged.push_back(std::move(line));
    }
    return false;
}

std::vector<std::string> origin_policy::logged() const
{
    std::lock_guard lock(m_mutex);
    return m_logged;
}

std::string origin_of(std::string_view url)
{
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return "null";
    }
    const auto authority_start = scheme_end + 3;
    const auto authority_end = url.find_first_of("/?#", authority_start);
    auto authority =
        url.substr(authority_start,
                   authority_end == std::string_view::npos ? std::string_view::npos : authority_end - authority_start);
    // Credentials are not part of an origin.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        // rfind drops everything up to the last @.
        authority = authority.substr(at + 1);
    }
    std::string origin(url.substr(0, scheme_end));
    for (auto& c : origin) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    origin += "://";
    for (char c : authority) {
        origin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return origin;
}

} // namespace quillet
