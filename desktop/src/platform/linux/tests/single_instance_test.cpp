/*
 * Tests the Unix single-instance guard in three cases: twelve launches racing for the same
 * identifier must yield one primary in every round, a primary that holds the lock but never
 * answers must make a later launch fail instead of becoming a second primary, and a socket file
 * left by an ended owner must not keep a new primary from taking the name. Each test first sets up
 * private_runtime_dir, which points XDG_RUNTIME_DIR at a fresh temporary folder, and only then
 * creates instances. unanswering_primary builds the lock file and listening socket by hand from
 * the path that unix_single_instance::socket_path reports.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/linux/single_instance.hpp"

namespace quillet::platform::linux_backend {
namespace {

// A private runtime folder for the test, so no running shell is disturbed.
class private_runtime_dir {
public:
    // Runs before any instance in the test is created, so every instance reads the new
    // XDG_RUNTIME_DIR.
    private_runtime_dir()
    {
        // mkdtemp rewrites the six X's in place, so the pattern must be a writable array and not a
        // string literal; it creates the folder with mode 0700.
        char pattern[] = "/tmp/quillet-instance-test-XXXXXX";
        m_path = mkdtemp(pattern);
        // Overwrites any earlier value; the destructor removes the folder but does not restore the
        // variable.
        setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
    }
    // Removes the folder together with the sockets and lock files the instances left in it; the
    // command's result is ignored.
    ~private_runtime_dir() { (void)std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A fresh identifier in each round keeps a round from meeting the primary of the round before,
// whose instances are still alive until the round's vector is destroyed.
TEST(UnixSingleInstance, SimultaneousLaunchesYieldExactlyOnePrimary)
{
    private_runtime_dir runtime;
    constexpr int rounds = 20;
    constexpr int launches = 12;
    for (int round = 0; round < rounds; ++round) {
        const std::string identifier = "race-" + std::to_string(round);
        // Instances stay alive for the whole round: a primary keeps serving hand-overs.
        std::vector<std::unique_ptr<unix_single_instance>> instances;
        for (int i = 0; i < launches; ++i) {
            instances.push_back(std::make_unique<unix_single_instance>());
        }
        // Every slot starts as an error, so a slot whose thread never wrote a role is not counted
        // as a primary.
        std::vector<result<instance_role>> roles(launches, make_error("not run"));
        // The barrier releases all twelve threads only after each has arrived, so the acquire
        // calls overlap as closely as threads allow.
        std::barrier start(launches);
        std::vector<std::thread> threads;
        for (int i = 0; i < launches; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // Each launch carries its own index as an argument, so the calls do not send
                // identical launches.
                roles[i] = instances[i]->acquire(identifier, {{"--launch", std::to_string(i)}, "/"},
                                                 [](const second_launch&) {});
            });
        }
        // Joining first ensures every write to roles has finished before the count reads them.
        for (auto& thread : threads) {
            thread.join();
        }
        int primaries = 0;
        for (int i = 0; i < launches; ++i) {
            // A launch that did not become the primary either handed over or failed.
            if (roles[i] && *roles[i] == instance_role::primary) {
                ++primaries;
            }
        }
        // Zero would mean every launch handed over or failed; two or more would mean the lock let
        // two through.
        ASSERT_EQ(primaries, 1) << "round " << round;
    }
}

// Holds the lock a primary holds and listens like one, but closes every connection
// without answering: a primary that is stuck or broken.
class unanswering_primary {
public:
    // The lock path is the socket path with its last five characters replaced by ".lock", the file
    // a real primary holds beside its socket.
    explicit unanswering_primary(const std::string& identifier)
    {
        const auto socket_file = unix_single_instance::socket_path(identifier);
        const std::string base = socket_file->substr(0, socket_file->size() - 5);
        m_lock = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // LOCK_NB makes flock fail at once instead of blocking when another holder already has the
        // lock.
        EXPECT_EQ(flock(m_lock, LOCK_EX | LOCK_NB), 0);
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_file->c_str());
        // bind fails if a file already exists at the path; the fresh runtime folder guarantees
        // none does.
        EXPECT_EQ(bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_listener, 16), 0);
        // Every accepted connection is closed at once without a reply, so a connecting launch sees
        // the connection end without an answer.
        m_thread = std::thread([this] {
            for (;;) {
                const int connection = accept(m_listener, nullptr, nullptr);
                // accept fails once the destructor shuts the listener down, which ends the thread.
                if (connection < 0) {
                    return;
                }
                close(connection);
            }
        });
    }
    ~unanswering_primary()
    {
        // Shutting down the listening socket wakes the blocked accept, so the join below can
        // return.
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
        close(m_lock);
    }

private:
    int m_lock = -1;
    int m_listener = -1;
    std::thread m_thread;
};

// The launch finds the lock held and a socket that accepts connections but never answers; it must
// report an error instead of becoming primary.
TEST(UnixSingleInstance, AFailedHandOverIsAnErrorNotASecondPrimary)
{
    private_runtime_dir runtime;
    unanswering_primary stuck("stuck");
    unix_single_instance launch;
    const auto role = launch.acquire("stuck", {{}, "/"}, [](const second_launch&) {});
    // Neither primary nor secondary: the call itself fails.
    ASSERT_FALSE(role);
    EXPECT_EQ(role.error_text(), "the running instance did not accept the launch");
}

// A socket file with no listener behind it must not stop the first launch from becoming primary.
TEST(UnixSingleInstance, ALeftOverSocketFileIsReplacedByTheNextPrimary)
{
    private_runtime_dir runtime;
    const auto socket_file = unix_single_instance::socket_path("left-over");
    ASSERT_TRUE(socket_file);
    {
        // A socket file whose owner has ended: bound once, never listened on again.
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_file->c_str());
        // bind creates the socket file on disk; closing without unlinking leaves the file there
        // with no listener.
        ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(stale);
    }
    unix_single_instance first;
    // With no live holder of the lock, the launch must become primary despite the file already at
    // its path.
    const auto role = first.acquire("left-over", {{}, "/"}, [](const second_launch&) {});
    ASSERT_TRUE(role) << role.error_text();
    EXPECT_EQ(*role, instance_role::primary);
    unix_single_instance second;
    // Secondary here shows the first instance's new socket now answers at the path the stale file
    // had taken.
    const auto next = second.acquire("left-over", {{"again"}, "/"}, [](const second_launch&) {});
    ASSERT_TRUE(next) << next.error_text();
    EXPECT_EQ(*next, instance_role::secondary);
}

} // namespace
} // namespace quillet::platform::linux_backend
