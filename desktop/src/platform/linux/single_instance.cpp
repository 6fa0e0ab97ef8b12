/*
 * Makes one process per identifier the primary and lets later launches hand their arguments to it
 * over a Unix socket. An exclusive flock on a lock file decides who is primary; the holder binds a
 * socket in a private per-user directory, and a detached thread accepts connections, checks the
 * peer's user id, reads a JSON message and posts its arguments to the UI thread before replying
 * "ok\n". A launch that cannot take the lock connects, sends its arguments and working directory,
 * closes its sending side and waits for that reply, retrying for up to three seconds while the
 * primary is not yet listening.
 */
#include "platform/linux/single_instance.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/json.hpp"
#include "platform/linux/ui_thread.hpp"

namespace quillet::platform::linux_backend {

namespace {

// Larger handovers are dropped without a reply.
constexpr std::size_t max_handover_bytes = 256 * 1024;
// Bounds each single wait for the socket to become ready, and the whole retry loop of a second
// launch.
constexpr int io_timeout_ms = 3000;

std::string system_error(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// A directory only this user can enter, owned by this user and not a symlink.
bool is_private_directory(const std::string& path)
{
    struct stat info {};
    // lstat keeps a symlink from passing as the directory, and mode & 077 == 0 rejects any group
    // or other permission, so 0700 passes and 0755 fails.
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

bool peer_is_same_user(int fd)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED gives the credentials of the process at the other end of a Unix socket, so both
    // sides refuse a peer running as another user.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == getuid();
}

bool wait_for(int fd, short events)
{
    pollfd waiter{fd, events, 0};
    int ready = 0;
    do {
        ready = poll(&waiter, 1, io_timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool write_all(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        if (!wait_for(fd, POLLOUT)) {
            return false;
        }
        const auto n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the peer closes its side, within the size and time limits.
bool read_all(int fd, std::string& out, std::size_t limit)
{
    char buffer[4096];
    for (;;) {
        if (!wait_for(fd, POLLIN)) {
            return false;
        }
        const auto n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buffer, static_cast<std::size_t>(n));
        // The limit is checked after appending, so up to one buffer past it is held before giving
        // up.
        if (out.size() > limit) {
            return false;
        }
    }
}

result<sockaddr_un> address_for(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in sun_path, so a path as long as the array is
    // rejected.
    if (path.size() >= sizeof address.sun_path) {
        return make_error("single-instance socket path is too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

void serve_connection(int fd, const std::function<void(const second_launch&)>& handler)
{
    std::string text;
    if (peer_is_same_user(fd) && read_all(fd, text, max_handover_bytes)) {
        // Parsing without exceptions yields a discarded value on bad input, which is not an object
        // and is dropped without a reply.
        const json message = json::parse(text, nullptr, false);
        if (message.is_object() && message.contains("arguments") && message["arguments"].is_array()) {
            second_launch launch;
            for (const auto& argument : message["arguments"]) {
                if (argument.is_string()) {
                    launch.arguments.push_back(argument.get<std::string>());
                }
            }
            if (message.contains("working_directory") && message["working_directory"].is_string()) {
                launch.working_directory = message["working_directory"].get<std::string>();
            }
            // The handler runs on the UI thread with copies of itself and the launch; "ok" is sent
            // as soon as it is queued, not after it runs.
            post_to_ui([handler, launch] { handler(launch); });
            (void)write_all(fd, "ok\n");
        }
    }
    close(fd);
}

enum class handover {
    accepted,
    refused,
    wrong_owner,
    not_listening
};

// Connects to the primary's socket and hands `launch` over.
handover hand_over(const sockaddr_un& address, const second_launch& launch)
{
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) {
        return handover::refused;
    }
    if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int failure = errno;
        close(client);
        // A missing socket file or no listener means the primary has not bound yet or has just
        // exited, which the caller retries; any other failure is final.
        return failure == ECONNREFUSED || failure == ENOENT ? handover::not_listening : handover::refused;
    }
    if (!peer_is_same_user(client)) {
        close(client);
        return handover::wrong_owner;
    }
    json message = json::object();
    message["arguments"] = launch.arguments;
    message["working_directory"] = launch.working_directory;
    std::string reply;
    // Closing the sending side marks the end of the JSON so the primary's read returns; the reply
    // must be exactly "ok\n" within 64 bytes. Invalid UTF-8 in arguments is replaced rather than
    // throwing.
    const bool handed = write_all(client, message.dump(-1, ' ', false, json::error_handler_t::replace)) &&
                        shutdown(client, SHUT_WR) == 0 && read_all(client, reply, 64) && reply == "ok\n";
    close(client);
    return handed ? handover::accepted : handover::refused;
}

// Binds and listens at `path`. Only the lock holder calls this, so a file found there is
// left over from an instance that ended and can be replaced.
result<int> listen_at(const std::string& path, const sockaddr_un& address)
{
    unlink(path.c_str());
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return make_error(system_error("socket"));
    }
    // With umask 077 the socket file that bind creates gets no group or other permissions; the
    // previous umask is restored right away.
    const mode_t previous = umask(077);
    const int bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    umask(previous);
    if (bound != 0) {
        const auto failure = make_error(system_error("bind " + path));
        close(listener);
        return failure;
    }
    if (listen(listener, 16) != 0) {
        const auto failure = make_error(system_error("listen " + path));
        close(listener);
        return failure;
    }
    return listener;
}

} // namespace

unix_single_instance::~unix_single_instance()
{
    // The lock, the listening socket and its file stay until the process ends: the
    // accepting thread holds the socket, and giving up the lock while it still accepts
    // would let a new launch become a second primary.
}

result<std::string> unix_single_instance::socket_path(const std::string& identifier)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string directory;
    if (runtime && *runtime && is_private_directory(runtime)) {
        directory = runtime;
    } else {
        // Without a usable XDG_RUNTIME_DIR the socket lives under /tmp, e.g. identifier "q" and
        // uid 1000 give /tmp/q-1000/q.sock; an existing directory is accepted only if it passes
        // the same private check.
        directory = "/tmp/" + identifier + "-" + std::to_string(getuid());
        if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
            return make_error(system_error("cannot create " + directory));
        }
        if (!is_private_directory(directory)) {
            return make_error(directory + " is not a private directory of this user");
        }
    }
    return directory + "/" + identifier + ".sock";
}

result<instance_role> unix_single_instance::acquire_impl(const std::string& identifier, const second_launch& launch,
                                                         std::function<void(const second_launch&)> on_second_launch)
{
    auto path = socket_path(identifier);
    if (!path) {
        return path.failure();
    }
    auto address = address_for(*path);
    if (!address) {
        return address.failure();
    }
    // Swaps the ".sock" suffix for ".lock", so /tmp/q-1000/q.sock pairs with /tmp/q-1000/q.lock.
    const std::string lock_path = path->substr(0, path->size() - std::string_view(".sock").size()) + ".lock";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(io_timeout_ms);
    for (;;) {
        // Whoever holds the lock on this file is the primary, for as long as it runs; the
        // kernel drops the lock when that process ends, so a stale lock cannot exist.
        const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) {
            return make_error(system_error("cannot open " + lock_path));
        }
        // Non-blocking, so a held lock returns EWOULDBLOCK at once instead of waiting for the
        // primary to exit.
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
            auto listening = listen_at(*path, *address);
            if (!listening) {
                close(lock);
                return listening.failure();
            }
            // The lock descriptor stays open in m_lock for the life of the process, which keeps
            // the lock held.
            m_lock = lock;
            m_listener = *listening;
            std::thread([listener = *listening, handler = std::move(on_second_launch)] {
                for (;;) {
                    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                    if (connection < 0) {
                        if (errno == EINTR || errno == ECONNABORTED) {
                            continue;
                        }
                        return;
                    }
                    serve_connection(connection, handler);
                }
            }).detach();
            return instance_role::primary;
        }
        const int lock_error = errno;
        close(lock);
        // Only a held lock or an interrupted call lead to a handover attempt; other flock errors
        // are final.
        if (lock_error != EWOULDBLOCK && lock_error != EINTR) {
            errno = lock_error;
            return make_error(system_error("cannot lock " + lock_path));
        }
        // Another instance holds the lock: hand over to it once it listens.
        switch (hand_over(*address, launch)) {
        case handover::accepted:
            return instance_role::secondary;
        case handover::refused:
            return make_error("the running instance did not accept the launch");
        case handover::wrong_owner:
            return make_error(*path + " belongs to another user");
        case handover::not_listening:
            break;
        }
        // Each pass reopens and relocks the file, so a launch whose primary ended meanwhile
        // becomes the primary itself; after three seconds without a listener it gives up.
        if (std::chrono::steady_clock::now() >= deadline) {
            return make_error("the running instance does not answer at " + *path);
        }
        // The primary has taken the lock but not bound its socket yet, or has just ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace quillet::platform::linux_backend
