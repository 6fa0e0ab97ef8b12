#include "platform/linux/file_descriptor.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace {

using quillet::platform::linux_backend::unique_fd;
using quillet::platform::linux_backend::write_all;

// A file size limit makes the kernel write only part of the text and then refuse the rest:
// the caller must hear about the refusal, not see a short file reported as written. The limit
// is set in a child process so the test process keeps its own.
TEST(WriteAll, APartialWriteFollowedByARefusalIsReported)
{
    char name[] = "/tmp/quillet-write-all-XXXXXX";
    unique_fd file(::mkstemp(name));
    ASSERT_TRUE(file);
    const std::string text(1000, 'x');

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(write_all(file.get(), text));
    }
    int wait_status = 0;
    ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
    struct stat written {};
    ASSERT_EQ(::fstat(file.get(), &written), 0);
    ::unlink(name);

    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), EFBIG);
    EXPECT_EQ(written.st_size, 100);
}

TEST(WriteAll, ReportsTheFailureInsteadOfAShortFile)
{
    struct failure_case {
        const char* what;
        int fd;
        int expected;
    };
    unique_fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    const failure_case cases[] = {
        {"a full disk", full.get(), ENOSPC},
        {"no open file", -1, EBADF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(write_all(c.fd, "entry"), c.expected);
    }
}

} // namespace
