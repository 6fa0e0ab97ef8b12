#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/result.hpp"

// The few socket calls the sign-in listener makes. One backend is compiled, chosen by
// CMake: POSIX sockets or Winsock. Every socket handed out here is non-blocking and is
// not inherited by child processes.
namespace quillet::auth::net {

// A file descriptor or a Winsock SOCKET, widened so that both fit.
using native_socket = std::intptr_t;
inline constexpr native_socket no_socket = -1;

// Owns one socket and closes it.
class socket_handle {
public:
    socket_handle() = default;
    explicit socket_handle(native_socket socket) : m_socket(socket) {}
    ~socket_handle() { reset(); }
    socket_handle(socket_handle&& other) noexcept : m_socket(std::exchange(other.m_socket, no_socket)) {}
    socket_handle& operator=(socket_handle&& other) noexcept
    {
        if (this != &other) {
            reset(std::exchange(other.m_socket, no_socket));
        }
        return *this;
    }
    socket_handle(const socket_handle&) = delete;
    socket_handle& operator=(const socket_handle&) = delete;

    native_socket get() const { return m_socket; }
    explicit operator bool() const { return m_socket != no_socket; }
    void reset(native_socket socket = no_socket);

private:
    native_socket m_socket = no_socket;
};

struct listening_socket {
    socket_handle socket;
    std::uint16_t port = 0;
};

inline constexpr std::uint32_t loopback_address = 0x7F000001; // 127.0.0.1, host byte order

// Binds a TCP socket to 127.0.0.1 on a port the system picks and listens on it. The
// error is the network's own text.
result<listening_socket> listen_on_loopback(int backlog);

// Connects to `port` on an IPv4 loopback address (host byte order), waiting until the
// connection is made or refused.
result<socket_handle> connect_to_loopback(std::uint16_t port, std::uint32_t address = loopback_address);

// What taking one waiting connection gave.
struct accepted_connection {
    // Empty when none was waiting or taking it failed.
    socket_handle socket;
    // Taking it failed for want of descriptors or memory. The connection stays queued,
    // so the listening socket stays ready until the shortage passes.
    bool out_of_resources = false;
};

// Takes one waiting connection.
accepted_connection accept_connection(const socket_handle& listener);

enum class io_state {
    progressed,  // `bytes` were moved
    would_block, // nothing can be moved right now
    ended,       // the peer closed the connection, or it failed
};
struct io_result {
    io_state state = io_state::ended;
    std::size_t bytes = 0;
};

io_result receive_some(const socket_handle& socket, std::span<char> buffer);
io_result send_some(const socket_handle& socket, std::string_view data);
// Tells the peer that nothing more will be sent; what was sent is still delivered.
void shutdown_sending(const socket_handle& socket);

enum class interest {
    none,
    readable,
    writable
};

// One socket a wait looks at; `ready` is set when it can be read or written, or has
// been closed or has failed (a read or write then says which).
struct watch {
    native_socket socket = no_socket;
    interest wanted = interest::none;
    bool ready = false;
};

enum class wait_outcome {
    ready,
    timed_out,
    woken,
    failed
};

// Waits for sockets to become ready. Another thread can wake it for good, which is how
// a listener is stopped.
class poller {
public:
    static result<poller> create();

    // Waits until a watched socket is ready, the poller is woken, or `timeout` passes
    // (none: no limit). Once woken, every later wait returns `woken` at once.
    wait_outcome wait(std::span<watch> watches, std::optional<std::chrono::milliseconds> timeout);
    // May be called from any thread, any number of times.
    void wake();

private:
    // What a wait watches for the wake-up, and what `wake` writes to (the backend may
    // use one handle for both).
    poller(socket_handle wake_receiver, socket_handle wake_sender)
        : m_wake_receiver(std::move(wake_receiver)), m_wake_sender(std::move(wake_sender))
    {
    }

    socket_handle m_wake_receiver;
    socket_handle m_wake_sender;
};

} // namespace quillet::auth::net
