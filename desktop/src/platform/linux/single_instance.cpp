#include "platform/linux/single_instance.hpp"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/json.hpp"
#include "platform/linux/ui_thread.hpp"

namespace quillet::platform::linux_backend {

namespace {

constexpr std::size_t max_handover_bytes = 256 * 1024;
constexpr int io_timeout_ms = 3000;

std::string system_error(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// A directory only this user can enter, owned by this user and not a symlink.
bool is_private_directory(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

bool peer_is_same_user(int fd)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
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
        if (out.size() > limit) {
            return false;
        }
    }
}

result<sockaddr_un> address_for(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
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
            post_to_ui([handler, launch] { handler(launch); });
            (void)write_all(fd, "ok\n");
        }
    }
    close(fd);
}

} // namespace

unix_single_instance::~unix_single_instance()
{
    // The listening socket and its file stay until the process ends; the accepting
    // thread holds the descriptor.
}

result<std::string> unix_single_instance::socket_path(const std::string& identifier)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string directory;
    if (runtime && *runtime && is_private_directory(runtime)) {
        directory = runtime;
    } else {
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
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Hand over to a running instance if there is one.
        int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0) {
            return make_error(system_error("socket"));
        }
        if (connect(client, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
            if (!peer_is_same_user(client)) {
                close(client);
                return make_error(*path + " belongs to another user");
            }
            json message = json::object();
            message["arguments"] = launch.arguments;
            message["working_directory"] = launch.working_directory;
            std::string reply;
            const bool handed = write_all(client, message.dump(-1, ' ', false, json::error_handler_t::replace)) &&
                                shutdown(client, SHUT_WR) == 0 && read_all(client, reply, 64) && reply == "ok\n";
            close(client);
            if (!handed) {
                return make_error("the running instance did not accept the launch");
            }
            return instance_role::secondary;
        }
        close(client);
        // No one listens: the file, if any, is left over from an instance that ended.
        unlink(path->c_str());
        int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0) {
            return make_error(system_error("socket"));
        }
        const mode_t previous = umask(077);
        const int bound = bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
        umask(previous);
        if (bound != 0) {
            close(listener);
            if (errno == EADDRINUSE) {
                continue; // another launch won the race; hand over to it
            }
            return make_error(system_error("bind " + *path));
        }
        if (listen(listener, 16) != 0) {
            close(listener);
            return make_error(system_error("listen " + *path));
        }
        m_listener = listener;
        std::thread([listener, handler = std::move(on_second_launch)] {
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
    return make_error("could not become or reach the running instance");
}

} // namespace quillet::platform::linux_backend
