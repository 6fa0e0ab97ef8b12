/*
 * Tests the POSIX update transport and the install journal: fetch and download against a loopback
 * HTTP server with canned replies, the download size cap, the ELF check, the replacement of the
 * program with the previous copy kept, rollback on start of an update that never confirmed,
 * close-on-exec on the file being written, and the whole updater run with minisign signatures.
 * TransportTest gives each test a temporary folder holding an "old program" file with mode 0755
 * and builds transports over it. start() acts as a new process start by asking a fresh
 * install_journal what to do, and files_in_dir checks what the install left behind.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <fstream>
#include <thread>

#include "platform/linux/update_transport.hpp"
#include "self_heal/minisign.hpp"
#include "self_heal/release_comment.hpp"
#include "self_heal/tests/update_url_cases.hpp"
#include "self_heal/updater.hpp"

namespace quillet::self_heal {
namespace {

// Answers each connection on 127.0.0.1 with the next canned response, byte for byte, then
// closes it; this is how truncated and odd answers are produced.
class canned_server {
public:
    // Port 0 is left in the address, so the kernel picks a free loopback port, which getsockname
    // then reports.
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
        // One response per connection, in the order given; the thread ends once all are served or
        // when accept fails after the destructor's shutdown.
        m_thread = std::thread([this] {
            for (const auto& response : m_responses) {
                const int client = ::accept(m_socket, nullptr, nullptr);
                if (client < 0) {
                    return;
                }
                // Read the request head before answering.
                std::string request;
                char buffer[2048];
                // Reads until the blank line that ends the request head or until the peer stops
                // sending; the request is not otherwise checked.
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
    // Shutting down the listening socket wakes a thread still blocked in accept, so the join can
    // return.
    ~canned_server()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    std::string url(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

private:
    std::vector<std::string> m_responses;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

// Content-Length is the body size, so a 3000-byte body gives "Content-Length: 3000"; Connection:
// close matches the server closing after each answer.
std::string ok_response(std::string_view body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The first bytes of an ELF file: magic, class, byte order, then type and machine at 16
// and 18, padded to the 64-byte header, followed by `rest`.
std::string elf_image(std::string_view rest, std::uint8_t elf_class = 2, std::uint8_t byte_order = 1,
                      std::uint16_t type = 3, std::uint16_t machine = 62)
{
    // A zeroed 64-byte header: magic at bytes 0 to 3, class at 4 (2 is 64-bit and 1 is 32-bit, as
    // the samples use them), byte order at 5 (1 little, 2 big), version 1 at 6.
    std::string image(64, '\0');
    image.replace(0, 4,
                  "\x7F"
                  "ELF");
    image[4] = static_cast<char>(elf_class);
    image[5] = static_cast<char>(byte_order);
    image[6] = 1;
    // Type and machine are written low byte first; the machine 183 used for arm64 gives bytes 0xB7
    // and 0x00.
    image[16] = static_cast<char>(type & 0xFF);
    image[17] = static_cast<char>(type >> 8);
    image[18] = static_cast<char>(machine & 0xFF);
    image[19] = static_cast<char>(machine >> 8);
    return image + std::string(rest);
}

// A view of the string's bytes with no copy, so the string must outlive the span.
std::span<const std::uint8_t> span_of(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct TransportTest : ::testing::Test {
    std::filesystem::path dir;
    std::filesystem::path program;

    // What a new process finds at start.
    after_update start() const
    {
        // A new journal each time, so the answer rests only on what earlier steps left on disk.
        auto found = install_journal(program).on_start();
        EXPECT_TRUE(found) << found.error_text();
        // On error the test has already failed; none lets it go on.
        return found ? *found : after_update::none;
    }

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-update-XXXXXX").string();
        // mkdtemp rewrites the X's inside pattern's buffer, which then names the created folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        program = dir / "quillet-time";
        // The mode is set to 0755 so tests can check that install and rollback keep it.
        std::ofstream(program) << "old program";
        ::chmod(program.c_str(), 0755);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Loopback HTTP is allowed unless a test asks for https_only; the last limit is the download
    // cap that the error texts give as 4096 bytes.
    posix_update_transport transport(http_policy policy = http_policy::allow_loopback_http)
    {
        return posix_update_transport({policy, program, 1024, 4096});
    }

    // 1 means only the program; 3 means the program, the previous copy and its record.
    std::size_t files_in_dir() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
    }
};

TEST(UpdateUrls, OnlyHttpsOrLoopbackHttpInDevelopment)
{
    test_cases::expect_update_url_rule(check_update_url);
}

// One server response is used by the development transport; the https_only transport refuses the
// same URL with an error naming it.
TEST_F(TransportTest, FetchesOverLoopbackHttpInDevelopmentOnly)
{
    canned_server server({ok_response(R"({"version":"0.2.0"})")});
    auto dev = transport();
    auto answer = dev.fetch(server.url("/downloads/updater.json"));
    ASSERT_TRUE(answer) << answer.error_text();
    EXPECT_EQ(answer->status_code, 200);
    EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), R"({"version":"0.2.0"})");

    auto release = transport(http_policy::https_only);
    EXPECT_EQ(release.fetch(server.url("/x")).error_text(),
              "updates are only downloaded over https: " + server.url("/x"));
}

// The first callback receives the announced length from Content-Length; the second receives each
// chunk's size, which add up to 3000.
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

// Three downloads take the three responses in order: 9 bytes against a Content-Length of 100 fails
// as partial; 5000 announced bytes exceed the 4096 cap; 5000 bytes with no length, read until
// close, exceed it as well.
TEST_F(TransportTest, TruncatedAndOversizedDownloadsFail)
{
    canned_server server({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part",
                          ok_response(std::string(5000, 'x')), "HTTP/1.1 200 OK\r\n\r\n" + std::string(5000, 'y')});
    auto dev = transport();
    auto truncated = dev.download(server.url("/pkg"), {});
    ASSERT_FALSE(truncated);
    EXPECT_NE(truncated.error_text().find("partial"), std::string::npos) << truncated.error_text();

    EXPECT_EQ(dev.download(server.url("/pkg"), {}).error_text(),
              "the download from " + server.url("/pkg") + " is larger than 4096 bytes");
    EXPECT_EQ(dev.download(server.url("/pkg"), {}).error_text(),
              "the download from " + server.url("/pkg") + " is larger than 4096 bytes");
}

// After install the program holds the new bytes with the old mode, and the journal's previous path
// holds the old program.
TEST_F(TransportTest, InstallReplacesTheProgramWholeAndKeepsItsMode)
{
    auto dev = transport();
    const std::string package = elf_image("new program");
    ASSERT_TRUE(dev.install(span_of(package)));
    EXPECT_EQ(read_all(program), package);
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    const install_journal journal(program);
    EXPECT_EQ(read_all(journal.previous_path()), "old program");
    EXPECT_EQ(files_in_dir(), 3u) << "no temporary file is left behind, only the previous program and its record";
}

// The shell script is padded past 64 bytes so that it fails on its magic, not its length; the
// 63-byte header fails on length alone.
TEST(LinuxExecutables, OnlyX86_64ElfExecutablesAreInstalled)
{
    struct sample {
        std::string name;
        std::string package;
        bool accepted;
    };
    const std::vector<sample> samples = {
        {"position-independent executable", elf_image("code"), true},
        {"fixed-address executable", elf_image("code", 2, 1, 2), true},
        {"shell script", "#!/bin/sh\necho hello\n" + std::string(64, ' '), false},
        {"header cut short", elf_image("").substr(0, 63), false},
        {"32-bit", elf_image("code", 1), false},
        {"big endian", elf_image("code", 2, 2), false},
        {"relocatable object", elf_image("code", 2, 1, 1), false},
        {"core dump", elf_image("code", 2, 1, 4), false},
        {"arm64", elf_image("code", 2, 1, 3, 183), false},
        {"i386 machine", elf_image("code", 2, 1, 3, 3), false},
    };
    for (const auto& s : samples) {
        EXPECT_EQ(static_cast<bool>(check_linux_executable(span_of(s.package))), s.accepted) << s.name;
    }
}

// A shell script and an arm64 executable give different errors; in both cases the program is
// unchanged and no previous copy or record is written.
TEST_F(TransportTest, InstallRefusesWhatIsNotAnX86_64Executable)
{
    auto dev = transport();
    const std::string script = "#!/bin/sh\necho installed\n" + std::string(80, '#');
    EXPECT_EQ(dev.install(span_of(script)).error_text(), "the update package is not an ELF executable");
    const std::string arm = elf_image("code", 2, 1, 3, 183);
    EXPECT_EQ(dev.install(span_of(arm)).error_text(), "the update package is not a 64-bit x86-64 Linux executable");
    EXPECT_EQ(read_all(program), "old program");
    EXPECT_EQ(files_in_dir(), 1u);
}

// Each start after an install: the first start of the update is let through; a start
// after that which never reported ready brings the previous program back, once.
TEST_F(TransportTest, UpdateThatNeverReportedReadyIsRolledBackOnce)
{
    auto dev = transport();
    // With no install there is no record, so the start reports nothing.
    EXPECT_EQ(start(), after_update::none) << "nothing was installed";

    const std::string broken = elf_image("broken update");
    ASSERT_TRUE(dev.install(span_of(broken)));
    // The first start after install lets the update run.
    EXPECT_EQ(start(), after_update::first_start);
    EXPECT_EQ(read_all(program), broken);
    // That run ended without reporting ready.
    EXPECT_EQ(start(), after_update::rolled_back);
    EXPECT_EQ(read_all(program), "old program");
    struct stat info {};
    ASSERT_EQ(::stat(program.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(files_in_dir(), 1u);
    // After the rollback no record remains, so a further start changes nothing.
    EXPECT_EQ(start(), after_update::none) << "there is one rollback only";
    EXPECT_EQ(read_all(program), "old program");
}

TEST_F(TransportTest, UpdateThatReportedReadyStays)
{
    auto dev = transport();
    const std::string good = elf_image("good update");
    ASSERT_TRUE(dev.install(span_of(good)));
    EXPECT_EQ(start(), after_update::first_start);
    // confirm marks the update as good and deletes the previous copy, leaving only the program.
    install_journal(program).confirm();
    EXPECT_EQ(files_in_dir(), 1u) << "the previous program is deleted once the update came up";
    EXPECT_EQ(start(), after_update::none);
    EXPECT_EQ(read_all(program), good);

    // A second update replaces the first as the one to come back to.
    const std::string next = elf_image("next update");
    ASSERT_TRUE(dev.install(span_of(next)));
    // A second install keeps the confirmed update as the previous program, so the rollback below
    // restores it and not the original.
    EXPECT_EQ(read_all(install_journal(program).previous_path()), good);
    EXPECT_EQ(start(), after_update::first_start);
    EXPECT_EQ(start(), after_update::rolled_back);
    EXPECT_EQ(read_all(program), good);
}

// The program path lies inside a folder that does not exist, so install fails and the fixture's
// real program and folder stay as they were.
TEST_F(TransportTest, InstallFailureLeavesTheProgramAlone)
{
    // The program path names a folder's child through a file: nothing can be written there.
    posix_update_transport broken({http_policy::https_only, dir / "missing" / "quillet-time", 1024, 4096});
    const std::string package = elf_image("new");
    EXPECT_FALSE(broken.install(span_of(package)));
    EXPECT_EQ(read_all(program), "old program");
    EXPECT_EQ(files_in_dir(), 1u);
}

// WebKit starts its helper processes with posix_spawn, which hands them every descriptor
// not marked close-on-exec. One started while an update is being written would hold the
// file open for writing for its whole life, and the restart into the update would then
// fail with "Text file busy". A write beyond RLIMIT_FSIZE stops inside the install with
// SIGXFSZ while the file is open, which is when the handler looks at it.
int update_descriptor_state = 0; // 0 not seen, 1 closed on exec, 2 inherited

// Scans descriptors 3 to 1023 through their /proc/self/fd links and records, for the one whose
// target contains ".update-", whether it is close-on-exec.
void look_at_update_descriptor(int)
{
    for (int fd = 3; fd < 1024; ++fd) {
        char link[64];
        char target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        // readlink does not write a terminator, hence the room kept for one and the explicit '\0'.
        const auto length = ::readlink(link, target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            if (std::strstr(target, ".update-")) {
                update_descriptor_state = (::fcntl(fd, F_GETFD) & FD_CLOEXEC) ? 1 : 2;
            }
        }
    }
}

// The file size limit and the signal handler are set only in a forked child, so the test process
// keeps its own limits.
TEST_F(TransportTest, TheUpdateBeingWrittenIsNotHandedToStartedPrograms)
{
    auto dev = transport();
    const std::string package = elf_image(std::string(64 * 1024, 'x'));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A 4096-byte limit against a package of more than 64 KiB means a write crosses it and
        // raises SIGXFSZ while the file is open.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, look_at_update_descriptor);
        (void)dev.install(span_of(package));
        ::_exit(update_descriptor_state);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1)
        << "0: the install never wrote the file; 2: the file is handed to started programs";
}

// The whole path: feed, download, signature check and swap, with the real transport.
TEST_F(TransportTest, EndToEndOnlyASignedNewerReleaseReplacesTheProgram)
{
    // A new key pair per run; its public key file goes to the updater and its secret key signs the
    // packages.
    const auto keys = minisign::generate_key_pair();
    const std::string package = elf_image("program 0.2.0");
    // Signs the bytes with a comment built from a version and the platform; the version argument
    // lets a test sign the right bytes while naming another release.
    auto signature_of = [&](std::string_view data, std::string_view version = "0.2.0") {
        return minisign::to_base64(*minisign::sign(keys.secret_key_file,
                                                   {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()},
                                                   release_comment(version, "linux-x86_64")));
    };
    auto dev = transport();

    struct attempt {
        std::string name;
        std::string version;
        std::string package_response;
        std::string signature;
        bool replaced;
    };
    // Only the last attempt may replace the program; every earlier one must fail or be skipped and
    // leave the folder as it was.
    const std::vector<attempt> attempts = {
        {"lower version", "0.1.0", ok_response(package), signature_of(package), false},
        {"truncated package", "0.2.0", "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\nprogram", signature_of(package),
         false},
        {"signature of other bytes", "0.2.0", ok_response(package), signature_of(elf_image("program 0.1.0")), false},
        {"older release offered as new", "0.2.0", ok_response(package), signature_of(package, "0.1.0"), false},
        {"signed script", "0.2.0", ok_response("#!/bin/sh\n"), signature_of("#!/bin/sh\n"), false},
        {"missing package", "0.2.0", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", signature_of(package),
         false},
        {"good release", "0.2.0", ok_response(package), signature_of(package), true},
    };
    // The fixture's folder is shared by every attempt, which relies on each failing attempt
    // leaving the old program and nothing else behind.
    for (const auto& a : attempts) {
        SCOPED_TRACE(a.name);
        // The package server is created first, because its URL goes into the feed.
        canned_server package_server({a.package_response});
        canned_server feed(
            {ok_response(std::string(R"({"version":")") + a.version + R"(","platforms":{"linux-x86_64":{"url":")" +
                         package_server.url("/pkg") + R"(","signature":")" + a.signature + R"("}}})")});
        // The updater is configured with version "0.1.95", so the 0.1.0 feed offers nothing newer
        // and 0.2.0 is an update.
        updater engine({feed.url("/downloads/updater.json"), keys.public_key_file, "0.1.95", "linux-x86_64"}, dev);
        auto found = engine.check();
        ASSERT_TRUE(found) << found.error_text();
        // An empty result means no update was offered, and then nothing is downloaded.
        if (found->has_value()) {
            const auto installed = engine.download_and_install(**found);
            EXPECT_EQ(static_cast<bool>(installed), a.replaced) << (installed ? "" : installed.error_text());
        }
        EXPECT_EQ(read_all(program), a.replaced ? package : "old program");
        // A replaced program leaves three files, the program, the previous copy and its record;
        // any other outcome leaves one.
        EXPECT_EQ(files_in_dir(), a.replaced ? 3u : 1u);
    }
}

} // namespace
} // namespace quillet::self_heal
