// Lets a test drive the pages of a running shell, as a person would through the window,
// without a window-system automation tool. It is the one way the integration tests, the
// end-to-end test and the benchmarks act in a page.
//
// When QUILLET_TEST_DRIVER_SOCKET names a path, the first instance listens there on a Unix
// socket (owner only) for one JSON object per line:
//   {"window": "popover", "script": "<body of an async function>", "timeout_ms": 30000}
// runs the script in that window's main frame and answers one JSON line per request:
//   {"ok": true, "value": <what the script returned, as JSON>} or {"ok": false, "error": "<text>"}
// The page hands the answer back through the bridge command "test:driver_result", so it
// takes the same path (origin check, dispatcher) as every other call from the page.
#include "app/test_hooks.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "lib/shell.hpp"

namespace quillet::test_hooks {

namespace {

constexpr std::uint64_t default_timeout_ms = 30000;

class socket_fd {
public:
    explicit socket_fd(int fd = -1) : m_fd(fd) {}
    ~socket_fd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    socket_fd(const socket_fd&) = delete;
    socket_fd& operator=(const socket_fd&) = delete;
    socket_fd(socket_fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Answers from the pages, keyed by request id, waited for by the connection threads.
class answer_board {
public:
    std::uint64_t open_request()
    {
        std::lock_guard lock(m_mutex);
        const auto id = ++m_next_id;
        m_answers.emplace(id, std::nullopt);
        return id;
    }

    // A late or unknown answer (its request timed out) is dropped.
    void deliver(std::uint64_t id, json answer)
    {
        {
            std::lock_guard lock(m_mutex);
            auto found = m_answers.find(id);
            if (found == m_answers.end()) {
                return;
            }
            found->second = std::move(answer);
        }
        m_changed.notify_all();
    }

    void forget(std::uint64_t id)
    {
        std::lock_guard lock(m_mutex);
        m_answers.erase(id);
    }

    std::optional<json> wait(std::uint64_t id, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return m_answers.at(id).has_value(); });
        auto answer = std::move(m_answers.at(id));
        m_answers.erase(id);
        return answer;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_next_id = 0;
    std::map<std::uint64_t, std::optional<json>> m_answers;
};

// The script runs as the body of an async function; whatever it returns (or throws)
// comes back through the bridge. Only the id is spliced in besides the test's own code.
std::string wrap_script(std::uint64_t id, const std::string& body)
{
    const std::string id_text = json(id).dump();
    return "(() => {\n"
           "  const native = window.__QUILLET_NATIVE__;\n"
           "  const send = (ok, value) => native.invoke('test:driver_result', { id: " +
           id_text +
           ", ok, value })"
           ".catch(() => undefined);\n"
           "  (async () => {\n" +
           body +
           "\n  })().then(\n"
           "    (value) => {\n"
           "      let text;\n"
           "      try { text = JSON.stringify(value === undefined ? null : value); }\n"
           "      catch (error) { send(false, 'the answer is not JSON: ' + error); return; }\n"
           "      send(true, text === undefined ? 'null' : text);\n"
           "    },\n"
           "    (error) => send(false, String(error) + (error && error.stack ? '\\n' + error.stack : '')));\n"
           "})();";
}

json failure(const std::string& text)
{
    return json{{"ok", false}, {"error", text}};
}

json run_request(shell& app, answer_board& board, const std::string& line)
{
    const json request = json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("window") || !request["window"].is_string() ||
        !request.contains("script") || !request["script"].is_string()) {
        return failure("a request is {\"window\": text, \"script\": text, \"timeout_ms\": number}");
    }
    std::uint64_t timeout_ms = default_timeout_ms;
    if (request.contains("timeout_ms")) {
        if (!request["timeout_ms"].is_number_unsigned()) {
            return failure("timeout_ms must be an unsigned integer");
        }
        timeout_ms = request["timeout_ms"].get<std::uint64_t>();
    }
    const auto label = request["window"].get<std::string>();
    auto target = app.facilities().windows().find(label);
    if (!target) {
        return failure("no window labelled " + label);
    }
    const auto id = board.open_request();
    if (auto ran = target->evaluate_script(wrap_script(id, request["script"].get<std::string>())); !ran) {
        board.forget(id);
        return failure("cannot run the script: " + ran.error_text());
    }
    auto answer = board.wait(id, std::chrono::milliseconds(timeout_ms));
    if (!answer) {
        return failure("no answer from the page within " + std::to_string(timeout_ms) + " ms");
    }
    return std::move(*answer);
}

void serve_connection(shell& app, std::shared_ptr<answer_board> board, socket_fd connection)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const auto received = ::recv(connection.get(), buffer, sizeof buffer, 0);
        if (received <= 0) {
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(received));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const auto line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const auto reply = run_request(app, *board, line).dump() + "\n";
            std::size_t sent = 0;
            while (sent < reply.size()) {
                const auto wrote = ::send(connection.get(), reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (wrote <= 0) {
                    return;
                }
                sent += static_cast<std::size_t>(wrote);
            }
        }
    }
}

result<socket_fd> listen_at(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return make_error("the driver socket path is too long");
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    socket_fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid()) {
        return make_error(std::string("socket: ") + std::strerror(errno));
    }
    ::unlink(path.c_str());
    // Only this user may connect: the socket runs arbitrary script in the pages.
    const auto previous = ::umask(0077);
    const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(previous);
    if (bound != 0 || ::listen(listener.get(), 4) != 0) {
        return make_error(path + ": " + std::strerror(errno));
    }
    return result<socket_fd>(std::move(listener));
}

} // namespace

void install_driver(shell& app)
{
    const char* path = std::getenv("QUILLET_TEST_DRIVER_SOCKET");
    if (!path || !*path) {
        return;
    }
    auto board = std::make_shared<answer_board>();
    app.add_command("test:driver_result",
                    {{"id", arg_type::unsigned_integer}, {"ok", arg_type::boolean}, {"value", arg_type::string}},
                    [board](const call_context&, const json& args) -> result<json> {
                        const auto& text = args["value"].get_ref<const std::string&>();
                        json answer{{"ok", args["ok"].get<bool>()}};
                        if (answer["ok"].get<bool>()) {
                            answer["value"] = json::parse(text, nullptr, false);
                        } else {
                            answer["error"] = text;
                        }
                        board->deliver(args["id"].get<std::uint64_t>(), std::move(answer));
                        return json(nullptr);
                    });

    auto bound = listen_at(path);
    if (!bound) {
        std::fprintf(stderr, "[test-driver] cannot listen: %s\n", bound.error_text().c_str());
        return;
    }
    // The threads live as long as the process; the shell never tears the driver down.
    std::thread([&app, board, listener = std::move(*bound)] {
        for (;;) {
            socket_fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection.valid()) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                std::fprintf(stderr, "[test-driver] accept failed: %s\n", std::strerror(errno));
                return;
            }
            std::thread(serve_connection, std::ref(app), board, std::move(connection)).detach();
        }
    }).detach();
    std::fprintf(stderr, "[test-driver] listening on %s\n", path);
    std::fflush(stderr);
}

} // namespace quillet::test_hooks
