#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "auth_deeplink/loopback_request.hpp"
#include "auth_deeplink/loopback_socket.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "core/shell_services.hpp"

namespace quillet::auth {

inline constexpr std::string_view closing_page =
    "<html><body>You can close this window and return to Quillet Time.</body></html>";

struct listener_options {
    request_limits limits{};
    // How long one connection may take to deliver its request before it is dropped; the
    // listener itself keeps waiting for a callback.
    std::chrono::milliseconds connection_time_limit{10'000};
    // Connections served at once; later ones wait in the backlog.
    std::size_t max_connections = 16;
    // How long a listener waits for its request at all. A sign-in the user abandons must
    // not keep a thread and a port for the life of the program; the web client gives up
    // on a pending sign-in after the same 10 minutes.
    std::chrono::milliseconds lifetime{std::chrono::minutes(10)};
    // How long the listener stops taking connections after the process ran out of
    // descriptors or memory: the waiting connection keeps the socket ready, and retrying
    // at once would spin.
    std::chrono::milliseconds accept_retry_delay{250};
    // Takes one waiting connection; tests replace it to observe or fail the attempts.
    std::function<net::accepted_connection(const net::socket_handle&)> accept = net::accept_connection;
};

// The full HTTP response every answered request receives.
std::string closing_response();

class loopback_listener;

// Owns the one-request sign-in listeners started by `start_loopback`. Each listens on
// 127.0.0.1 at a port the system picks, answers the first complete request with the
// closing page, forwards its `code` and `error`, and closes; one that gets no request
// within its lifetime closes too.
class loopback_service final : public sign_in_listener {
public:
    explicit loopback_service(event_sink& events, listener_options options = {});
    ~loopback_service() override;
    loopback_service(const loopback_service&) = delete;
    loopback_service& operator=(const loopback_service&) = delete;

    // Binds a new listener and returns its port; the error is the network's own text.
    result<std::uint16_t> start() override;
    // Listeners whose thread is still serving; one that answered or outlived its lifetime has
    // closed its socket and returned.
    std::size_t serving_listeners();

private:
    event_sink& m_events;
    listener_options m_options;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<loopback_listener>> m_listeners;
};

} // namespace quillet::auth
