// Socket calls of the sign-in listener on Winsock. WSAPoll waits; a pair of connected
// loopback datagram sockets wakes it, since Windows has no eventfd and closing a socket
// under a waiting WSAPoll is not a reliable wake-up.
#include "auth_deeplink/loopback_socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <string>
#include <vector>

#include "auth_deeplink/loopback_endpoint.hpp"
#include "platform/windows/system_error.hpp"

namespace quillet::auth::net {

namespace {

error os_error(int code)
{
    return make_error(platform::windows::system_error_text(static_cast<unsigned long>(code)) + " (os error " +
                      std::to_string(code) + ")");
}
error last_error()
{
    return os_error(WSAGetLastError());
}

SOCKET socket_of(const socket_handle& socket)
{
    return static_cast<SOCKET>(socket.get());
}
native_socket to_native(SOCKET socket)
{
    return socket == INVALID_SOCKET ? no_socket : static_cast<native_socket>(socket);
}

// Winsock is started once, on first use, and stays started for the life of the process:
// listeners may still be closing their sockets while static objects are destroyed.
int start_winsock()
{
    static const int started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return started;
}

// A socket that child processes do not inherit.
result<socket_handle> open_socket(int type, int protocol)
{
    if (const int failed = start_winsock(); failed != 0) {
        return os_error(failed);
    }
    socket_handle socket(to_native(WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
    if (!socket) {
        return last_error();
    }
    return socket;
}

bool make_non_blocking(const socket_handle& socket)
{
    u_long on = 1;
    return ioctlsocket(socket_of(socket), FIONBIO, &on) == 0;
}

result<std::uint16_t> bound_port(const socket_handle& socket)
{
    sockaddr_in address{};
    int length = sizeof address;
    if (getsockname(socket_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return last_error();
    }
    return ntohs(address.sin_port);
}

io_result from_call(int done)
{
    if (done > 0) {
        return {io_state::progressed, static_cast<std::size_t>(done)};
    }
    if (done == SOCKET_ERROR && (WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAEINTR)) {
        return {io_state::would_block, 0};
    }
    return {io_state::ended, 0};
}

int chunk(std::size_t size)
{
    return static_cast<int>(std::min<std::size_t>(size, 1 << 20));
}

} // namespace

void socket_handle::reset(native_socket socket)
{
    if (m_socket != no_socket) {
        closesocket(static_cast<SOCKET>(m_socket));
    }
    m_socket = socket;
}

result<listening_socket> listen_on_loopback(int backlog)
{
    auto socket = open_socket(SOCK_STREAM, IPPROTO_TCP);
    if (!socket) {
        return socket.failure();
    }
    // Without this another program could bind the same port and take the callback.
    BOOL exclusive = TRUE;
    if (setsockopt(socket_of(*socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0) {
        return last_error();
    }
    const auto address = ipv4_endpoint<sockaddr_in>(loopback_address, 0); // port 0: the system picks a free one
    if (bind(socket_of(*socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket_of(*socket), backlog) != 0 || !make_non_blocking(*socket)) {
        return last_error();
    }
    auto port = bound_port(*socket);
    if (!port) {
        return port.failure();
    }
    return listening_socket{std::move(socket).value(), *port};
}

result<socket_handle> connect_to_loopback(std::uint16_t port, std::uint32_t address)
{
    auto socket = open_socket(SOCK_STREAM, IPPROTO_TCP);
    if (!socket) {
        return socket.failure();
    }
    const auto endpoint = ipv4_endpoint<sockaddr_in>(address, port);
    if (connect(socket_of(*socket), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
        !make_non_blocking(*socket)) {
        return last_error();
    }
    return socket;
}

accepted_connection accept_connection(const socket_handle& listener)
{
    socket_handle accepted(to_native(accept(socket_of(listener), nullptr, nullptr)));
    if (!accepted) {
        const int failure = WSAGetLastError();
        return {socket_handle(), failure == WSAEMFILE || failure == WSAENOBUFS};
    }
    // Accepted sockets are not promised the listener's non-blocking mode or its
    // inheritance flag; set both.
    if (accepted && (!make_non_blocking(accepted) ||
                     !SetHandleInformation(reinterpret_cast<HANDLE>(socket_of(accepted)), HANDLE_FLAG_INHERIT, 0))) {
        accepted.reset();
    }
    return {std::move(accepted), false};
}

io_result receive_some(const socket_handle& socket, std::span<char> buffer)
{
    return from_call(recv(socket_of(socket), buffer.data(), chunk(buffer.size()), 0));
}

io_result send_some(const socket_handle& socket, std::string_view data)
{
    return from_call(send(socket_of(socket), data.data(), chunk(data.size()), 0));
}

void shutdown_sending(const socket_handle& socket)
{
    shutdown(socket_of(socket), SD_SEND);
}

result<poller> poller::create()
{
    // Each datagram socket is connected to the other, so the receiver takes datagrams
    // from its sender alone and no other program can wake (and so stop) a listener.
    auto receiver = open_socket(SOCK_DGRAM, IPPROTO_UDP);
    auto sender = open_socket(SOCK_DGRAM, IPPROTO_UDP);
    if (!receiver || !sender) {
        return !receiver ? receiver.failure() : sender.failure();
    }
    const auto any_port = ipv4_endpoint<sockaddr_in>(loopback_address, 0);
    for (const auto* socket : {&*receiver, &*sender}) {
        if (bind(socket_of(*socket), reinterpret_cast<const sockaddr*>(&any_port), sizeof any_port) != 0 ||
            !make_non_blocking(*socket)) {
            return last_error();
        }
    }
    auto receiver_port = bound_port(*receiver);
    auto sender_port = bound_port(*sender);
    if (!receiver_port || !sender_port) {
        return !receiver_port ? receiver_port.failure() : sender_port.failure();
    }
    const auto to_receiver = ipv4_endpoint<sockaddr_in>(loopback_address, *receiver_port);
    const auto to_sender = ipv4_endpoint<sockaddr_in>(loopback_address, *sender_port);
    if (connect(socket_of(*receiver), reinterpret_cast<const sockaddr*>(&to_sender), sizeof to_sender) != 0 ||
        connect(socket_of(*sender), reinterpret_cast<const sockaddr*>(&to_receiver), sizeof to_receiver) != 0) {
        return last_error();
    }
    return poller(std::move(receiver).value(), std::move(sender).value());
}

void poller::wake()
{
    // The datagram is never read: the receiver stays readable for every later wait.
    const char byte = 1;
    send(socket_of(m_wake_sender), &byte, 1, 0);
}

wait_outcome poller::wait(std::span<watch> watches, std::optional<std::chrono::milliseconds> timeout)
{
    // WSAPoll rejects entries without events, so sockets nobody waits on are left out
    // and `listed` maps the entries back to the watches.
    std::vector<WSAPOLLFD> fds{{socket_of(m_wake_receiver), POLLRDNORM, 0}};
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < watches.size(); ++i) {
        watches[i].ready = false;
        if (watches[i].wanted != interest::none) {
            const SHORT events = watches[i].wanted == interest::readable ? POLLRDNORM : POLLWRNORM;
            fds.push_back({static_cast<SOCKET>(watches[i].socket), events, 0});
            listed.push_back(i);
        }
    }
    const INT limit = timeout ? static_cast<INT>(std::clamp<long long>(timeout->count(), 0, 60'000)) : -1;
    const int ready = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), limit);
    if (ready == SOCKET_ERROR) {
        return WSAGetLastError() == WSAEINTR ? wait_outcome::timed_out : wait_outcome::failed;
    }
    if (fds[0].revents != 0) {
        return wait_outcome::woken;
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        watches[listed[i]].ready = fds[i + 1].revents != 0;
    }
    return ready == 0 ? wait_outcome::timed_out : wait_outcome::ready;
}

} // namespace quillet::auth::net
