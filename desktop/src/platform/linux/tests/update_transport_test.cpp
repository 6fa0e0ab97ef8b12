#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "self_heal/minisign.hpp"
#include "platform/linux/update_transport.hpp"
#include "self_heal/updater.hpp"

namespace quillet::self_heal {
namespace {

// Answers each connection on 127.0.0.1 with the next canned response, byte for byte, then
// closes it; this is how truncated and odd answers are produced.
class canned_server {
public:
    explicit canned_server(std::vector<std::string> responses) : m_responses(std::move(responses))
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (const auto& response : m_responses) {
                const int client = ::accept(m_socket, nullptr, nullptr);
                if (client < 0) {
                    return;
                }
                // Read the request head before answering.
                std::string request;
                char buffer[2048];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const auto got = ::recv(client, buffer, sizeof buffer, 0);
                    if (got <= 0) {
                        break;
                    }
                    request.append(buffer, static_cast<std::size_t>(got));
                }
                ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
                ::shutdown(client, SHUT_RDWR);
                ::close(client);
            }
        });
    }
    ~canned_server()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path); }

private:
    std::vector<std::string> m_responses;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

std::string ok_response(std::string_view body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

std::string read_all(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

struct TransportTest : ::testing::Test {
    std::filesystem::path dir;
    std::filesystem::path program;

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-update-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        program = dir / "quillet-time";
        std::ofstream(program) << "old program";
        ::chmod(program.c_str(), 0755);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    posix_update_transport transport(http_policy policy = http_policy::allow_loopback_http)
    {
        return posix_update_transport({policy, program, 1024, 4096});
    }

    std::size_t files_in_dir() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
    }
};

TEST(UpdateUrls, OnlyHttpsOrLoopbackHttpInDevelopment)
{
    const std::vector<std::tuple<std::string, http_policy, bool>> cases = {
        {"https://time.quillet.app/downloads/updater.json", http_policy::https_only, true},
        {"http://time.quillet.app/downloads/updater.json", http_policy::https_only, false},
        {"http://127.0.0.1:18765/downloads/updater.json", http_policy::https_only, false},
        {"http://127.0.0.1:18765/downloads/updater.json", http_policy::allow_loopback_http, true},
        {"http://localhost:18765/x", http_policy::allow_loopback_http, false},
        {"http://127.0.0.1.example.test/x", http_policy::allow_loopback_http, false},
        {"http://127.0.0.1@evil.test/x", http_policy::allow_loopback_http, false},
        {"file:///etc/passwd", http_policy::allow_loopback_http, false},
        {"ftp://127.0.0.1/x", http_policy::allow_loopback_http, false},
        {"not a url", http_policy::allow_loopback_http, false},
    };
    for (const auto& [url, policy, allowed] : cases) {
        EXPECT_EQ(static_cast<bool>(check_update_url(url, policy)), allowed) << url;
    }
}

TEST_F(TransportTest, FetchesOverLoopbackHttpInDevelopmentOnly)
{
    canned_server server({ok_response(R"({"version":"0.2.0"})")});
    auto dev = transport();
    auto answer = dev.fetch(server.url("/downloads/updater.json"));
    ASSERT_TRUE(answer) << answer.error_text();
    EXPECT_EQ(answer->status_code, 200);
    EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), R"({"version":"0.2.0"})");

    auto release = transport(http_policy::https_only);
    EXPECT_EQ(release.fetch(server.url("/x")).error_text(), "updates are only downloaded over https: " + server.url("/x"));
}

TEST_F(TransportTest, DownloadReportsProgress)
{
    const std::string body(3000, 'p');
    canned_server server({ok_response(body)});
    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    platform::download_progress progress{[&](std::optional<std::uint64_t> length) { announced = length; },
                                         [&](std::uint64_t chunk) { received += chunk; }};
    auto dev = transport();
    auto answer = dev.download(server.url("/pkg"), progress);
    ASSERT_TRUE(answer) << answer.error_text();
    EXPECT_EQ(announced, 3000u);
    EXPECT_EQ(received, 3000u);
}

TEST_F(TransportTest, TruncatedAndOversizedDownloadsFail)
{
    canned_server server({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part", ok_response(std::string(5000, 'x')),
                          "HTTP/1.1 200 OK\r\n\r\n" + std::string(5000, 'y')});
    auto dev = transport();
    auto truncated = dev.download(server.url("/pkg"), {});
    ASSERT_FALSE(truncated);
    EXPECT_NE(truncated.error_text().find("partial"), std::string::npos) << truncated.error_text();

    EXPECT_EQ(dev.download(server.url("/pkg"), {}).error_text(),
              "the download from " + server.url("/pkg") + " is larger than 4096 bytes");
    EXPECT_EQ(dev.download(server.url("/pkg"), {}).error_text(),
              "the download from " + server.url("/pkg") + " is larger than 4096 bytes");
}

TEST_F(TransportTest, InstallReplacesTheProgramWholeAndKeepsItsMode)
{
    auto dev = transport();
    const std::string package = "new program";
    ASSERT_TRUE(dev.install({reinterpret_cast<const std::uint8_t*>(package.data()), package.size()}));
    EXPECT_EQ(read_all(program), "new program");
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(files_in_dir(), 1u) << "no temporary file is left behind";
}

TEST_F(TransportTest, InstallFailureLeavesTheProgramAlone)
{
    // The program path names a folder's child through a file: nothing can be written there.
    posix_update_transport broken({http_policy::https_only, dir / "missing" / "quillet-time", 1024, 4096});
    const std::string package = "new";
    EXPECT_FALSE(broken.install({reinterpret_cast<const std::uint8_t*>(package.data()), package.size()}));
    EXPECT_EQ(read_all(program), "old program");
    EXPECT_EQ(files_in_dir(), 1u);
}

// The whole path: feed, download, signature check and swap, with the real transport.
TEST_F(TransportTest, EndToEndOnlyASignedNewerReleaseReplacesTheProgram)
{
    const auto keys = minisign::generate_key_pair();
    const std::string package = "program 0.2.0";
    auto signature_of = [&](std::string_view data) {
        return minisign::to_base64(*minisign::sign(
            keys.secret_key_file, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, "t"));
    };
    auto dev = transport();

    struct attempt {
        std::string name;
        std::string version;
        std::string package_response;
        std::string signature;
        bool replaced;
    };
    const std::vector<attempt> attempts = {
        {"lower version", "0.1.0", ok_response(package), signature_of(package), false},
        {"truncated package", "0.2.0", "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\nprogram", signature_of(package), false},
        {"signature of other bytes", "0.2.0", ok_response(package), signature_of("program 0.1.0"), false},
        {"missing package", "0.2.0", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", signature_of(package), false},
        {"good release", "0.2.0", ok_response(package), signature_of(package), true},
    };
    for (const auto& a : attempts) {
        SCOPED_TRACE(a.name);
        canned_server package_server({a.package_response});
        canned_server feed({ok_response(std::string(R"({"version":")") + a.version +
                                        R"(","platforms":{"linux-x86_64":{"url":")" + package_server.url("/pkg") +
                                        R"(","signature":")" + a.signature + R"("}}})")});
        updater engine({feed.url("/downloads/updater.json"), keys.public_key_file, "0.1.95", "linux-x86_64"}, dev);
        auto found = engine.check();
        ASSERT_TRUE(found) << found.error_text();
        if (found->has_value()) {
            const auto installed = engine.download_and_install(**found);
            EXPECT_EQ(static_cast<bool>(installed), a.replaced) << (installed ? "" : installed.error_text());
        }
        EXPECT_EQ(read_all(program), a.replaced ? package : "old program");
        EXPECT_EQ(files_in_dir(), 1u);
    }
}

} // namespace
} // namespace quillet::self_heal
