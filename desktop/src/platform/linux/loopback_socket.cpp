// Socket calls of the sign-in listener on POSIX sockets; an eventfd wakes a waiting poll.
#include "auth_deeplink/loopback_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "auth_deeplink/loopback_endpoint.hpp"

namespace quillet::auth::net {

namespace {

error os_error(int code)
{
    return make_error(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

int fd_of(const socket_handle& socket)
{
    return static_cast<int>(socket.get());
}

// A positive count is progress; a would-block or interrupted call asks the caller to retry later;
// zero, which recv returns on an orderly close by the peer, and any other error end the
// connection.
io_result from_call(ssize_t done)
{
    if (done > 0) {
        return {io_state::progressed, static_cast<std::size_t>(done)};
    }
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return {io_state::would_block, 0};
    }
    return {io_state::ended, 0};
}

} // namespace

void socket_handle::reset(native_socket socket)
{
    if (m_socket != no_socket) {
        ::close(static_cast<int>(m_socket));
    }
    m_socket = socket;
}

result<listening_socket> listen_on_loopback(int backlog)
{
    // Non-blocking from the start, so accept4 on it returns at once when no connection is waiting.
    socket_handle socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) {
        return os_error(errno);
    }
    auto address = ipv4_endpoint<sockaddr_in>(loopback_address, 0); // port 0: the system picks a free one
    if (::bind(fd_of(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_of(socket), backlog) != 0) {
        return os_error(errno);
    }
    socklen_t length = sizeof address;
    // Reads back the port the system assigned at bind, converting it from network byte order.
    if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return os_error(errno);
    }
    return listening_socket{std::move(socket), ntohs(address.sin_port)};
}

result<socket_handle> connect_to_loopback(std::uint16_t port, std::uint32_t address)
{
    // The connect itself blocks; only afterwards is the socket switched to non-blocking for later
    // sends and receives.
    socket_handle socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return os_error(errno);
    }
    const auto endpoint = ipv4_endpoint<sockaddr_in>(address, port);
    if (::connect(fd_of(socket), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
        return os_error(errno);
    }
    const int flags = ::fcntl(fd_of(socket), F_GETFL);
    if (flags < 0 || ::fcntl(fd_of(socket), F_SETFL, flags | O_NONBLOCK) != 0) {
        return os_error(errno);
    }
    return socket;
}

accepted_connection accept_connection(const socket_handle& listener)
{
    socket_handle accepted(::accept4(fd_of(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    // Running out of descriptors or memory is flagged apart from other failures, such as no
    // connection pending on the non-blocking listener.
    const bool short_of_resources =
        !accepted && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM);
    return {std::move(accepted), short_of_resources};
}

io_result receive_some(const socket_handle& socket, std::span<char> buffer)
{
    return from_call(::recv(fd_of(socket), buffer.data(), buffer.size(), 0));
}

io_result send_some(const socket_handle& socket, std::string_view data)
{
    // A peer that has gone away must not raise SIGPIPE in the whole program.
    return from_call(::send(fd_of(socket), data.data(), data.size(), MSG_NOSIGNAL));
}

// Closes only the sending direction, so the peer reads end of stream while replies can still be
// received.
void shutdown_sending(const socket_handle& socket)
{
    ::shutdown(fd_of(socket), SHUT_WR);
}

result<poller> poller::create()
{
    // The eventfd both wakes and is watched; its counter stays non-zero once written, so
    // it remains readable for every later wait.
    socket_handle wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        return os_error(errno);
    }
    return poller(std::move(wake), socket_handle());
}

void poller::wake()
{
    // An eventfd write must be exactly eight bytes, hence the 64-bit one.
    const std::uint64_t one = 1;
    (void)!::write(fd_of(m_wake_receiver), &one, sizeof one);
}

wait_outcome poller::wait(std::span<watch> watches, std::optional<std::chrono::milliseconds> timeout)
{
    // Slot 0 is always the wake descriptor, so watch i sits at slot i + 1.
    std::vector<pollfd> fds{{fd_of(m_wake_receiver), POLLIN, 0}};
    for (auto& w : watches) {
        w.ready = false;
        // A socket nobody waits on is still listed, without events, so indexes line up.
        const short events = w.wanted == interest::readable ? POLLIN : w.wanted == interest::writable ? POLLOUT : 0;
        // poll ignores negative descriptors, so a watch with no interest never reports ready.
        fds.push_back({w.wanted == interest::none ? -1 : static_cast<int>(w.socket), events, 0});
    }
    // Timeouts are clamped to 0 to 60000 ms, so 90 s waits one minute and a negative value polls
    // once; no timeout becomes -1, waiting indefinitely.
    const int limit = timeout ? static_cast<int>(std::clamp<long long>(timeout->count(), 0, 60'000)) : -1;
    const int ready = ::poll(fds.data(), fds.size(), limit);
    if (ready < 0) {
        // A signal interrupting poll is reported like a timeout, so it does not count as a
        // failure.
        return errno == EINTR ? wait_outcome::timed_out : wait_outcome::failed;
    }
    // A wake takes precedence: the watches keep the false set above even if some were ready too.
    if (fds[0].revents != 0) {
        return wait_outcome::woken;
    }
    for (std::size_t i = 0; i < watches.size(); ++i) {
        watches[i].ready = fds[i + 1].revents != 0;
    }
    // Zero ready descriptors means the limit ran out.
    return ready == 0 ? wait_outcome::timed_out : wait_outcome::ready;
}

} // namespace quillet::auth::net
