#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "auth_deeplink/loopback_listener.hpp"
#include "auth_deeplink/loopback_socket.hpp"
#include "testing/event_sinks.hpp"

namespace quillet::auth {
namespace {

using namespace std::chrono_literals;
using quillet::testing::recording_sink;

TEST(RequestReader, AcceptsRequestsInPieces)
{
    request_reader reader;
    const std::string request = "GET /callback?code=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (std::size_t i = 0; i + 1 < request.size(); ++i) {
        ASSERT_EQ(reader.feed(request.substr(i, 1)), request_state::incomplete) << i;
    }
    EXPECT_EQ(reader.feed(request.substr(request.size() - 1)), request_state::complete);
    EXPECT_EQ(reader.target(), "/callback?code=x");
    EXPECT_EQ(reader.method(), "GET");
}

TEST(RequestReader, CompletesOnlyAfterTheBody)
{
    request_reader reader;
    EXPECT_EQ(reader.feed("POST /cb?code=1 HTTP/1.1\r\nContent-Length: 5\r\n\r\nab"), request_state::incomplete);
    EXPECT_EQ(reader.feed("cde"), request_state::complete);
}

TEST(RequestReader, RejectsWhatIsNotARequest)
{
    const std::vector<std::string> cases = {
        "\r\n\r\n",
        "GET\r\n\r\n",
        "GET /x\r\n\r\n",
        "GET /x HTTP/2\r\n\r\n",
        "G(T /x HTTP/1.1\r\n\r\n",
        "GET /x HTTP/1.1\r\nno colon\r\n\r\n",
        "GET /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        "GET /x HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
        "GET /x HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
        "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
        "GET /x HTTP/1.1\r\nContent-Length: 70000\r\n\r\n",
        std::string("GET /a\0b HTTP/1.1\r\n\r\n", 22),
    };
    for (const auto& text : cases) {
        request_reader reader;
        EXPECT_EQ(reader.feed(text), request_state::malformed) << text;
    }
}

TEST(RequestReader, HeadIsBounded)
{
    request_reader reader({.max_head_bytes = 64, .max_body_bytes = 0});
    EXPECT_EQ(reader.feed("GET /x HTTP/1.1\r\n"), request_state::incomplete);
    EXPECT_EQ(reader.feed("X-Filler: " + std::string(100, 'a')), request_state::malformed);
}

TEST(ClosingPage, IsTheFixedPageWithItsLength)
{
    EXPECT_EQ(closing_page, "<html><body>You can close this window and return to Quillet Time.</body></html>");
    const auto response = closing_response();
    EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(response.find("\r\nContent-Type: text/html\r\n"), std::string::npos);
    EXPECT_NE(response.find("\r\nContent-Length: " + std::to_string(closing_page.size()) + "\r\n"), std::string::npos);
    EXPECT_TRUE(response.ends_with("\r\n\r\n" + std::string(closing_page)));
}

// A client connection; empty when the connection was refused.
net::socket_handle connect_to(std::uint16_t port)
{
    auto connected = net::connect_to_loopback(port);
    return connected ? std::move(connected).value() : net::socket_handle();
}

// Waits up to 5 s for the socket to be ready; false when it never was.
bool wait_until_ready(const net::socket_handle& socket, net::interest wanted)
{
    auto poller = net::poller::create();
    if (!poller) {
        return false;
    }
    net::watch watch{socket.get(), wanted};
    return poller->wait({&watch, 1}, 5s) == net::wait_outcome::ready && watch.ready;
}

void send_request(const net::socket_handle& socket, std::string_view request)
{
    while (!request.empty()) {
        const auto sent = net::send_some(socket, request);
        if (sent.state == net::io_state::ended ||
            (sent.state == net::io_state::would_block && !wait_until_ready(socket, net::interest::writable))) {
            ADD_FAILURE() << "the listener stopped taking the request";
            return;
        }
        request.remove_prefix(sent.bytes);
    }
}

struct received {
    std::string bytes;
    // The listener closed the connection (rather than the client giving up waiting).
    bool closed = false;
};

// Reads until the listener closes the connection, for at most 5 s of silence.
received read_until_closed(const net::socket_handle& socket)
{
    received out;
    char buffer[1024];
    for (;;) {
        const auto got = net::receive_some(socket, buffer);
        if (got.state == net::io_state::progressed) {
            out.bytes.append(buffer, got.bytes);
        } else if (got.state == net::io_state::ended) {
            out.closed = true;
            return out;
        } else if (!wait_until_ready(socket, net::interest::readable)) {
            return out;
        }
    }
}

// Sends `request` and reads the whole answer until the listener closes.
std::string round_trip(net::socket_handle socket, std::string_view request)
{
    if (!socket) {
        ADD_FAILURE() << "the connection was refused";
        return {};
    }
    send_request(socket, request);
    return read_until_closed(socket).bytes;
}

// The listener closes its socket from its own thread; wait until a connect is refused.
bool refused_soon(std::uint16_t port)
{
    for (int i = 0; i < 200; ++i) {
        if (!connect_to(port)) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(Loopback, AnswersTheCallbackForwardsItAndCloses)
{
    recording_sink sink;
    loopback_service service(sink);
    auto port = service.start();
    ASSERT_TRUE(port) << port.error_text();
    ASSERT_GT(*port, 0);

    auto client = connect_to(*port);
    ASSERT_TRUE(client);
    const auto answer = round_trip(std::move(client), "GET /callback?code=a%2Bb HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(answer, closing_response());
    const auto events = sink.wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "native-auth-callback");
    EXPECT_EQ(events[0].second.dump(), R"({"code":"a%2Bb","error":null})");
    EXPECT_TRUE(refused_soon(*port));
}

TEST(Loopback, FirstRequestWinsEvenWithoutACallback)
{
    recording_sink sink;
    loopback_service service(sink);
    auto port = service.start();
    ASSERT_TRUE(port);
    EXPECT_EQ(round_trip(connect_to(*port), "GET /favicon.ico HTTP/1.1\r\n\r\n"), closing_response());
    EXPECT_TRUE(refused_soon(*port));
    EXPECT_EQ(sink.size(), 0u);
}

TEST(Loopback, TwoListenersHaveTheirOwnPorts)
{
    recording_sink sink;
    loopback_service service(sink);
    auto first = service.start();
    auto second = service.start();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(round_trip(connect_to(*second), "GET /?error=two HTTP/1.1\r\n\r\n"), closing_response());
    EXPECT_EQ(round_trip(connect_to(*first), "GET /?error=one HTTP/1.1\r\n\r\n"), closing_response());
    const auto events = sink.wait_for(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].second.dump(), R"({"code":null,"error":"two"})");
    EXPECT_EQ(events[1].second.dump(), R"({"code":null,"error":"one"})");
}

TEST(Loopback, SilentAndBrokenConnectionsDoNotBlockTheCallback)
{
    recording_sink sink;
    loopback_service service(sink, {.limits = {}, .connection_time_limit = 300ms, .max_connections = 16});
    auto port = service.start();
    ASSERT_TRUE(port);

    // A browser's speculative connection that never sends anything, and a broken one.
    const auto silent = connect_to(*port);
    ASSERT_TRUE(silent);
    const auto refused = round_trip(connect_to(*port), "NOT HTTP AT ALL\r\n\r\n");
    EXPECT_EQ(refused.rfind("HTTP/1.1 400", 0), 0u);
    EXPECT_EQ(
        round_trip(connect_to(*port), "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 400", 0),
        0u);

    EXPECT_EQ(round_trip(connect_to(*port), "GET /cb?code=ok HTTP/1.1\r\n\r\n"), closing_response());
    EXPECT_EQ(sink.wait_for(1).size(), 1u);

    // The silent connection is closed with the listener.
    const auto rest = read_until_closed(silent);
    EXPECT_TRUE(rest.closed);
    EXPECT_EQ(rest.bytes, "");
}

TEST(Loopback, SlowClientIsDroppedAfterItsTimeLimit)
{
    recording_sink sink;
    loopback_service service(sink, {.limits = {}, .connection_time_limit = 200ms, .max_connections = 16});
    auto port = service.start();
    ASSERT_TRUE(port);
    const auto slow = connect_to(*port);
    ASSERT_TRUE(slow);
    send_request(slow, "GET /cb?code=late HTTP/1.1\r\n");
    // Waiting on the socket, not on a clock: the listener closes it once its limit passes.
    const auto rest = read_until_closed(slow);
    EXPECT_TRUE(rest.closed);
    EXPECT_EQ(rest.bytes, "");
    EXPECT_EQ(sink.size(), 0u);
    EXPECT_EQ(round_trip(connect_to(*port), "GET /cb?code=next HTTP/1.1\r\n\r\n"), closing_response());
    EXPECT_EQ(sink.wait_for(1)[0].second.dump(), R"({"code":"next","error":null})");
}

TEST(Loopback, StoppingTheServiceWakesAndClosesAWaitingListener)
{
    recording_sink sink;
    auto service = std::make_unique<loopback_service>(sink);
    auto port = service->start();
    ASSERT_TRUE(port);
    const auto idle = connect_to(*port);
    ASSERT_TRUE(idle);
    // The listener thread is blocked waiting out its ten-minute lifetime; stopping must wake it.
    service.reset();
    const auto rest = read_until_closed(idle);
    EXPECT_TRUE(rest.closed);
    EXPECT_EQ(rest.bytes, "");
    EXPECT_TRUE(refused_soon(*port));
    EXPECT_EQ(sink.size(), 0u);
}

TEST(Loopback, RunningOutOfDescriptorsPausesAcceptingInsteadOfSpinning)
{
    using steady = std::chrono::steady_clock;
    std::mutex mutex;
    std::vector<steady::time_point> attempts;
    listener_options options;
    options.accept_retry_delay = 100ms;
    // The first three attempts fail as they do when the process has no descriptor left;
    // the waiting connection keeps the listening socket ready meanwhile.
    options.accept = [&](const net::socket_handle& listener) {
        std::lock_guard lock(mutex);
        attempts.push_back(steady::now());
        if (attempts.size() <= 3) {
            return net::accepted_connection{net::socket_handle(), true};
        }
        return net::accept_connection(listener);
    };
    recording_sink sink;
    loopback_service service(sink, options);
    auto port = service.start();
    ASSERT_TRUE(port);
    EXPECT_EQ(round_trip(connect_to(*port), "GET /cb?code=late HTTP/1.1\r\n\r\n"), closing_response());
    EXPECT_EQ(sink.wait_for(1).size(), 1u);

    std::lock_guard lock(mutex);
    ASSERT_EQ(attempts.size(), 4u);
    for (std::size_t i = 1; i < attempts.size(); ++i) {
        EXPECT_GE(attempts[i] - attempts[i - 1], options.accept_retry_delay) << "attempt " << i;
    }
}

#ifdef __linux__
// Lowers the soft limit on open descriptors so that no new one can be opened, and puts
// the previous limit back when it ends.
class no_new_descriptors {
public:
    no_new_descriptors()
    {
        getrlimit(RLIMIT_NOFILE, &m_previous);
        // The lowest free descriptor number is the number of descriptors allowed.
        const int lowest_free = ::dup(0);
        ::close(lowest_free);
        rlimit lowered = m_previous;
        lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~no_new_descriptors() { setrlimit(RLIMIT_NOFILE, &m_previous); }

private:
    rlimit m_previous{};
};

TEST(LoopbackSocket, AcceptWithoutAFreeDescriptorReportsTheShortage)
{
    auto listening = net::listen_on_loopback(8);
    ASSERT_TRUE(listening) << listening.error_text();
    const auto client = connect_to(listening->port);
    ASSERT_TRUE(client);
    ASSERT_TRUE(wait_until_ready(listening->socket, net::interest::readable));
    {
        no_new_descriptors limit;
        const auto refused = net::accept_connection(listening->socket);
        EXPECT_FALSE(refused.socket);
        EXPECT_TRUE(refused.out_of_resources);
    }
    // The connection stayed queued and is taken once a descriptor is free.
    const auto taken = net::accept_connection(listening->socket);
    EXPECT_TRUE(taken.socket);
    EXPECT_FALSE(taken.out_of_resources);
}

#endif

TEST(Loopback, AnAbandonedListenerClosesAfterItsLifetime)
{
    recording_sink sink;
    listener_options options;
    options.lifetime = 200ms;
    loopback_service service(sink, options);
    auto port = service.start();
    ASSERT_TRUE(port);
    // A connection that never sends its request does not keep the listener alive.
    const auto silent = connect_to(*port);
    ASSERT_TRUE(silent);
    const auto rest = read_until_closed(silent);
    EXPECT_TRUE(rest.closed);
    EXPECT_TRUE(refused_soon(*port));
    // Its thread has returned too, while the service that started it still exists.
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = service.serving_listeners() == 0;
        if (!ended) {
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(sink.size(), 0u);
}

TEST(Loopback, ListensOnTheLoopbackAddressOnly)
{
    recording_sink sink;
    loopback_service service(sink);
    auto port = service.start();
    ASSERT_TRUE(port);
    // Reach the port through another local address: the listener is bound to 127.0.0.1 alone.
    EXPECT_FALSE(net::connect_to_loopback(*port, 0x7F000002)); // 127.0.0.2
    EXPECT_TRUE(net::connect_to_loopback(*port));
}

} // namespace
} // namespace quillet::auth
