/*
 * Runs one-request HTTP listeners on the loopback interface for sign-in callbacks, each on its own
 * thread. loopback_service::start binds a socket and creates a poller, then hands both to a
 * loopback_listener whose constructor starts serve(). serve polls the listening socket and the
 * open connections, feeds received bytes to a request_reader per connection, and answers a
 * malformed request with 400. On the first complete request it emits the callback, sends the
 * closing page and ends. The service reads m_finished to count and prune listeners; destroying a
 * listener wakes its poller and joins the thread.
 */
#include "auth_deeplink/loopback_listener.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "auth_deeplink/auth_callback.hpp"
#include "auth_deeplink/loopback_socket.hpp"

namespace quillet::auth {

namespace {

using steady = std::chrono::steady_clock;

struct connection {
    net::socket_handle socket;
    request_reader reader;
    steady::time_point deadline;
};

// Milliseconds left until `deadline`, never negative.
std::chrono::milliseconds time_left(steady::time_point deadline)
{
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()));
}

// Writes all of `data` within the deadline, unless the poller is woken to stop; failures
// are ignored by the caller.
void send_all(net::poller& poller, const net::socket_handle& socket, std::string_view data, steady::time_point deadline)
{
    while (!data.empty()) {
        const auto sent = net::send_some(socket, data);
        if (sent.state == net::io_state::progressed) {
            data.remove_prefix(sent.bytes);
            continue;
        }
        if (sent.state == net::io_state::ended) {
            return;
        }
        // When nothing can be sent yet, waits for writability until the deadline. It gives up on a
        // closed peer, an expired deadline, a wake or a failed wait.
        const auto left = time_left(deadline);
        net::watch writable{socket.get(), net::interest::writable};
        if (left.count() == 0 || poller.wait({&writable, 1}, left) != net::wait_outcome::ready) {
            return;
        }
    }
}

const std::string bad_request = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

} // namespace

std::string closing_response()
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(closing_page.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(closing_page);
}

class loopback_listener {
public:
    // The lifetime is capped at 365 days so that adding it to now cannot overflow the time point,
    // even for a lifetime such as milliseconds::max(). The thread starts in the body, after every
    // member it reads is built.
    loopback_listener(net::socket_handle socket, net::poller poller, event_sink& events,
                      const listener_options& options)
        : m_socket(std::move(socket)),
          m_poller(std::move(poller)),
          m_events(events),
          m_options(options),
          m_closes_at(steady::now() +
                      std::min<std::chrono::milliseconds>(options.lifetime, std::chrono::hours(24 * 365)))
    {
        m_thread = std::thread([this] { serve(); });
    }

    ~loopback_listener()
    {
        // Waking makes the pending poll return woken, so serve leaves its loop and closes the
        // socket before join returns.
        m_poller.wake();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    bool finished() const { return m_finished.load(); }

private:
    void serve()
    {
        std::vector<connection> connections;
        // Until then taking connections rests, after the process ran short of descriptors.
        steady::time_point accepting_from{};
        for (;;) {
            // Accepting pauses while max_connections are open, or during the retry delay after
            // resources ran out. The listening socket is then watched with no interest, so its
            // waiting backlog cannot wake the loop.
            const bool accepting = connections.size() < m_options.max_connections && steady::now() >= accepting_from;
            // The listening socket first, then one entry per open connection.
            std::vector<net::watch> watches;
            watches.push_back({m_socket.get(), accepting ? net::interest::readable : net::interest::none});
            auto wait = std::min(m_closes_at, accepting ? steady::time_point::max() : accepting_from);
            for (const auto& c : connections) {
                watches.push_back({c.socket.get(), net::interest::readable});
                wait = std::min(wait, c.deadline);
            }
            // duration_cast truncates, so one extra millisecond makes the poll end at or after the
            // nearest deadline. Ending just before it would find nothing expired and poll again.
            const auto outcome = m_poller.wait(watches, time_left(wait) + std::chrono::milliseconds(1));
            if (outcome == net::wait_outcome::woken || outcome == net::wait_outcome::failed) {
                break; // the service is shutting down, or waiting cannot work at all
            }

            const auto now = steady::now();
            std::vector<connection> still_open;
            bool answered = false;
            for (std::size_t i = 0; i < connections.size(); ++i) {
                auto& c = connections[i];
                const bool ready = watches[i + 1].ready;
                // A connection not moved into still_open is destroyed with the old vector, which
                // closes its socket. This happens to one that failed or closed, one that sent a
                // malformed request, and one past its deadline.
                if (ready && read_from(c)) {
                    if (c.reader.state() == request_state::complete) {
                        // The first complete request ends the listener; any other open connections
                        // are closed unanswered.
                        answer(c);
                        answered = true;
                        break;
                    }
                    if (c.reader.state() == request_state::malformed) {
                        send_all(m_poller, c.socket, bad_request, now + std::chrono::milliseconds(200));
                        continue; // closed when dropped
                    }
                    if (now < c.deadline) {
                        still_open.push_back(std::move(c));
                    }
                    continue;
                }
                if (!ready && now < c.deadline) {
                    still_open.push_back(std::move(c));
                }
            }
            if (answered) {
                break;
            }
            connections = std::move(still_open);
            // Connections are served before this check, so a request completed by the last poll is
            // still answered after the lifetime ends.
            if (now >= m_closes_at) {
                break; // no request came in time: the sign-in was abandoned
            }

            if (watches[0].ready) {
                // An accepted connection's deadline runs from the moment it is accepted. An
                // out-of-resources failure pauses accepting; any other failure is retried on the
                // next ready poll.
                auto accepted = m_options.accept(m_socket);
                if (accepted.socket) {
                    connections.push_back({std::move(accepted.socket), request_reader(m_options.limits),
                                           steady::now() + m_options.connection_time_limit});
                } else if (accepted.out_of_resources) {
                    accepting_from = steady::now() + m_options.accept_retry_delay;
                }
            }
        }
        // Closing the socket refuses every later connection to the port.
        m_socket.reset();
        // Set only after the socket is closed, so a listener counted as finished no longer holds
        // its port.
        m_finished = true;
    }

    // Reads what is available; false when the peer closed or failed.
    static bool read_from(connection& c)
    {
        // Drains the socket until it would block or the reader leaves incomplete. True means the
        // connection is alive or its request is decided; false means it ended or failed.
        char buffer[4096];
        for (;;) {
            const auto got = net::receive_some(c.socket, buffer);
            if (got.state == net::io_state::progressed) {
                if (c.reader.feed(std::string_view(buffer, got.bytes)) != request_state::incomplete) {
                    return true;
                }
                continue;
            }
            return got.state == net::io_state::would_block;
        }
    }

    void answer(connection& c)
    {
        // The event goes out only when the target carries a code or an error, but every complete
        // request gets the closing page. Shutting down sending marks the end of the reply to the
        // peer.
        if (auto callback = callback_from_request_target(c.reader.target())) {
            m_events.emit(callback_event, to_payload(*callback));
        }
        send_all(m_poller, c.socket, closing_response(), steady::now() + m_options.connection_time_limit);
        net::shutdown_sending(c.socket);
    }

    net::socket_handle m_socket;
    net::poller m_poller;
    event_sink& m_events;
    listener_options m_options;
    steady::time_point m_closes_at;
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

loopback_service::loopback_service(event_sink& events, listener_options options) : m_events(events), m_options(options)
{
}

loopback_service::~loopback_service()
{
    // Clearing under the lock destroys every listener, and each one wakes and joins its own
    // thread.
    std::lock_guard lock(m_mutex);
    m_listeners.clear();
}

result<std::uint16_t> loopback_service::start()
{
    auto listening = net::listen_on_loopback(128);
    if (!listening) {
        return listening.failure();
    }
    auto poller = net::poller::create();
    if (!poller) {
        return poller.failure();
    }
    const auto port = listening->port;

    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners, [](const auto& listener) { return listener->finished(); });
    m_listeners.push_back(std::make_unique<loopback_listener>(std::move(listening->socket), std::move(poller).value(),
                                                              m_events, m_options));
    return port;
}

std::size_t loopback_service::serving_listeners()
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_listeners.begin(), m_listeners.end(),
                                                  [](const auto& listener) { return !listener->finished(); }));
}

} // namespace quillet::auth
