#include "auth_deeplink/loopback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "auth_deeplink/auth_callback.hpp"

namespace quillet::auth {

namespace {

// Owns one file descriptor.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : m_fd(fd) {}
    ~unique_fd() { reset(); }
    unique_fd(unique_fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    unique_fd& operator=(unique_fd&& other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other.m_fd, -1));
        }
        return *this;
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

std::string os_error_text(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

using steady = std::chrono::steady_clock;

struct connection {
    unique_fd socket;
    request_reader reader;
    steady::time_point deadline;
};

// Writes all of `data` within the deadline; failures are ignored by the caller.
void send_all(int fd, std::string_view data, steady::time_point deadline)
{
    while (!data.empty()) {
        const auto sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
            if (left.count() <= 0) {
                return;
            }
            pollfd waiting{fd, POLLOUT, 0};
            if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
                return;
            }
            continue;
        }
        return;
    }
}

const std::string bad_request =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

} // namespace

std::string closing_response()
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(closing_page.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(closing_page);
}

class loopback_listener {
public:
    loopback_listener(unique_fd socket, unique_fd wake, event_sink& events, const listener_options& options)
        : m_socket(std::move(socket)), m_wake(std::move(wake)), m_events(events), m_options(options)
    {
        m_thread = std::thread([this] { serve(); });
    }

    ~loopback_listener()
    {
        const std::uint64_t one = 1;
        (void)!::write(m_wake.get(), &one, sizeof one);
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    bool finished() const { return m_finished.load(); }

private:
    void serve()
    {
        std::vector<connection> connections;
        for (;;) {
            std::vector<pollfd> fds;
            fds.push_back({m_wake.get(), POLLIN, 0});
            fds.push_back({m_socket.get(), static_cast<short>(connections.size() < m_options.max_connections ? POLLIN : 0), 0});
            auto wait = steady::time_point::max();
            for (const auto& c : connections) {
                fds.push_back({c.socket.get(), POLLIN, 0});
                wait = std::min(wait, c.deadline);
            }
            int timeout = -1;
            if (wait != steady::time_point::max()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait - steady::now()).count();
                timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(left + 1, 60'000)));
            }
            const int ready = ::poll(fds.data(), fds.size(), timeout);
            if (ready < 0 && errno != EINTR) {
                break;
            }
            if (fds[0].revents != 0) {
                break; // the service is shutting down
            }

            const auto now = steady::now();
            std::vector<connection> still_open;
            bool answered = false;
            for (std::size_t i = 0; i < connections.size() && !answered; ++i) {
                auto& c = connections[i];
                const auto events = fds[i + 2].revents;
                if (events != 0 && read_from(c)) {
                    if (c.reader.state() == request_state::complete) {
                        answer(c);
                        answered = true;
                        break;
                    }
                    if (c.reader.state() == request_state::malformed) {
                        send_all(c.socket.get(), bad_request, now + std::chrono::milliseconds(200));
                        continue; // closed when dropped
                    }
                    if (now < c.deadline) {
                        still_open.push_back(std::move(c));
                    }
                    continue;
                }
                if (events == 0 && now < c.deadline) {
                    still_open.push_back(std::move(c));
                }
            }
            if (answered) {
                break;
            }
            connections = std::move(still_open);

            if (fds[1].revents & POLLIN) {
                unique_fd accepted(::accept4(m_socket.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
                if (accepted) {
                    connections.push_back({std::move(accepted), request_reader(m_options.limits),
                                           steady::now() + m_options.connection_time_limit});
                }
            }
        }
        // Closing the socket refuses every later connection to the port.
        m_socket.reset();
        m_finished = true;
    }

    // Reads what is available; false when the peer closed or failed.
    static bool read_from(connection& c)
    {
        char buffer[4096];
        for (;;) {
            const auto got = ::recv(c.socket.get(), buffer, sizeof buffer, 0);
            if (got > 0) {
                if (c.reader.feed(std::string_view(buffer, static_cast<std::size_t>(got))) != request_state::incomplete) {
                    return true;
                }
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    void answer(connection& c)
    {
        if (auto callback = callback_from_request_target(c.reader.target())) {
            m_events.emit(callback_event, to_payload(*callback));
        }
        send_all(c.socket.get(), closing_response(), steady::now() + m_options.connection_time_limit);
        ::shutdown(c.socket.get(), SHUT_WR);
    }

    unique_fd m_socket;
    unique_fd m_wake;
    event_sink& m_events;
    listener_options m_options;
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

loopback_service::loopback_service(event_sink& events, listener_options options)
    : m_events(events), m_options(options)
{
}

loopback_service::~loopback_service()
{
    std::lock_guard lock(m_mutex);
    m_listeners.clear();
}

result<std::uint16_t> loopback_service::start()
{
    unique_fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) {
        return make_error(os_error_text(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0; // the system picks a free port
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), 128) != 0) {
        return make_error(os_error_text(errno));
    }
    socklen_t length = sizeof address;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return make_error(os_error_text(errno));
    }
    unique_fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        return make_error(os_error_text(errno));
    }
    const auto port = ntohs(address.sin_port);

    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners, [](const auto& listener) { return listener->finished(); });
    m_listeners.push_back(std::make_unique<loopback_listener>(std::move(socket), std::move(wake), m_events, m_options));
    return port;
}

} // namespace quillet::auth
