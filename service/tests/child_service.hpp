#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::service::testing {

// The service binary as a child process on a free loopback port, stopped by a signal of the test's
// choosing (SIGKILL when the test ends without stopping it). `database` is what --db takes.
class child_service {
public:
    child_service(const std::string& database, const std::string& token_secret,
                  const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {QUILLET_SERVICE_BIN, "--listen",   "127.0.0.1:0",         "--db",   database,
                                         "--token-secret",    token_secret, "--simulated-sign-in", "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execv(QUILLET_SERVICE_BIN, argv.data());
            _exit(127);
        }
        close(out[1]);
        // The service prints its address once it accepts requests; nothing else goes to stdout.
        FILE* stream = fdopen(out[0], "r");
        char line[256] = {};
        if (std::fgets(line, sizeof line, stream)) {
            const std::string text = line;
            const auto colon = text.rfind(':');
            if (text.rfind("listening on http://127.0.0.1:", 0) == 0)
                m_port = std::stoi(text.substr(colon + 1));
        }
        std::fclose(stream);
    }
    ~child_service()
    {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    child_service(const child_service&) = delete;
    child_service& operator=(const child_service&) = delete;

    // 0 when the service did not start.
    int port() const { return m_port; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Sends `signal` and waits for the process to end; answers its wait status.
    int stop(int signal)
    {
        kill(m_pid, signal);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_reaped = true;
        return status;
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    bool m_reaped = false;
};

} // namespace quillet::service::testing
