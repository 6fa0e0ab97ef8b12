#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "auth_deeplink/loopback_listener.hpp"

namespace quillet::auth {
namespace {

using namespace std::chrono_literals;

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

class waiting_sink final : public event_sink {
public:
    void emit(std::string_view event, const json& payload) override
    {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(std::string(event), payload.dump());
        m_changed.notify_all();
    }
    std::vector<std::pair<std::string, std::string>> wait_for(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 5s, [&] { return m_events.size() >= count; });
        return m_events;
    }
    std::size_t size()
    {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, std::string>> m_events;
};

int connect_to(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// Sends `request` and reads the whole answer until the listener closes.
std::string round_trip(int fd, std::string_view request)
{
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[1024];
    for (;;) {
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

// The listener closes its socket from its own thread; wait until a connect is refused.
bool refused_soon(std::uint16_t port)
{
    for (int i = 0; i < 200; ++i) {
        const int fd = connect_to(port);
        if (fd < 0) {
            return true;
        }
        ::close(fd);
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(Loopback, AnswersTheCallbackForwardsItAndCloses)
{
    waiting_sink sink;
    loopback_service service(sink);
    auto port = service.start();
    ASSERT_TRUE(port) << port.error_text();
    ASSERT_GT(*port, 0);

    const int fd = connect_to(*port);
    ASSERT_GE(fd, 0);
    const auto answer = round_trip(fd, "GET /callback?code=a%2Bb HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(answer, closing_response());
    const auto events = sink.wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"native-auth-callback", R"({"code":"a%2Bb","error":null})"}));
    EXPECT_TRUE(refused_soon(*port));
}

TEST(Loopback, FirstRequestWinsEvenWithoutACallback)
{
    waiting_sink sink;
    loopback_service service(sink);
    auto port = service.start();
    ASSERT_TRUE(port);
    EXPECT_EQ(round_trip(connect_to(*port), "GET /favicon.ico HTTP/1.1\r\n\r\n"), closing_response());
    EXPECT_TRUE(refused_soon(*port));
    EXPECT_EQ(sink.size(), 0u);
}

TEST(Loopback, TwoListenersHaveTheirOwnPorts)
{
    waiting_sink sink;
    loopback_service service(sink);
    auto first = service.start();
    auto second = service.start();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(round_trip(connect_to(*second), "GET /?error=two HTTP/1.1\r\n\r\n"), closing_response());
    EXPECT_EQ(round_trip(connect_to(*first), "GET /?error=one HTTP/1.1\r\n\r\n"), closing_response());
    const auto events = sink.wait_for(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].second, R"({"code":null,"error":"two"})");
    EXPECT_EQ(events[1].second, R"({"code":null,"error":"one"})");
}

TEST(Loopback, SilentAndBrokenConnectionsDoNotBlockTheCallback)
{
    waiting_sink sink;
    loopback_service service(sink, {.limits = {}, .connection_time_limit = 300ms, .max_connections = 16});
    auto port = service.start();
    ASSERT_TRUE(port);

    // A browser's speculative connection that never sends anything, and a broken one.
    const int silent = connect_to(*port);
    ASSERT_GE(silent, 0);
    const auto refused = round_trip(connect_to(*port), "NOT HTTP AT ALL\r\n\r\n");
    EXPECT_EQ(refused.rfind("HTTP/1.1 400", 0), 0u);
    const int oversized = connect_to(*port);
    EXPECT_EQ(round_trip(oversized, "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);

    EXPECT_EQ(round_trip(connect_to(*port), "GET /cb?code=ok HTTP/1.1\r\n\r\n"), closing_response());
    EXPECT_EQ(sink.wait_for(1).size(), 1u);

    // The silent connection is closed with the listener.
    char byte = 0;
    EXPECT_LE(::recv(silent, &byte, 1, 0), 0);
    ::close(silent);
}

TEST(Loopback, SlowClientIsDroppedAfterItsTimeLimit)
{
    waiting_sink sink;
    loopback_service service(sink, {.limits = {}, .connection_time_limit = 200ms, .max_connections = 16});
    auto port = service.start();
    ASSERT_TRUE(port);
    const int slow = connect_to(*port);
    ASSERT_GE(slow, 0);
    ::send(slow, "GET /cb?code=late HTTP/1.1\r\n", 28, MSG_NOSIGNAL);
    // Waiting on the socket, not on a clock: the listener closes it once its limit passes.
    char byte = 0;
    EXPECT_EQ(::recv(slow, &byte, 1, 0), 0);
    ::close(slow);
    EXPECT_EQ(sink.size(), 0u);
    EXPECT_EQ(round_trip(connect_to(*port), "GET /cb?code=next HTTP/1.1\r\n\r\n"), closing_response());
    EXPECT_EQ(sink.wait_for(1)[0].second, R"({"code":"next","error":null})");
}

TEST(Loopback, ListensOnTheLoopbackAddressOnly)
{
    waiting_sink sink;
    loopback_service service(sink);
    auto port = service.start();
    ASSERT_TRUE(port);
    // Reach the port through another local address: the listener is bound to 127.0.0.1 alone.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*port);
    address.sin_addr.s_addr = htonl(0x7F000002); // 127.0.0.2
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

} // namespace
} // namespace quillet::auth
