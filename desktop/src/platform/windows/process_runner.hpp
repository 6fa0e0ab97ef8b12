#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/process_runner.hpp"

namespace quillet::platform::windows {

// One argument quoted for CreateProcessW's command line, so the child's argument parser
// (CommandLineToArgvW and the C runtime) reads it back unchanged.
std::wstring quote_argument(const std::wstring& argument);
std::wstring build_command_line(const std::wstring& program, const std::vector<std::wstring>& arguments);

// The full path a bare program name such as "cmd.exe" is started from: the system
// directory first, so a file of that name in the working directory is never run.
std::wstring resolve_program(const std::wstring& program);

// How long a helper program may run before it is stopped and the run fails.
inline constexpr std::chrono::milliseconds default_run_limit{30'000};

class create_process_runner final : public process_runner {
public:
    // `before_restart` runs just before a restart starts the new process and names the
    // handles it inherits (the single-instance lock, so the new process becomes the
    // running instance without a gap); `before_exit` runs before the process ends (to
    // take the tray icon away at once). A helper still running after `run_limit` is
    // stopped with everything it started.
    explicit create_process_runner(std::function<std::vector<HANDLE>()> before_restart = {},
                                   std::function<void()> before_exit = {},
                                   std::chrono::milliseconds run_limit = default_run_limit);

private:
    result<process_output> run_impl(const std::string& program, const std::vector<std::string>& arguments) override;
    status restart_impl() override;
    [[noreturn]] void exit_impl(int exit_code) override;

    std::function<std::vector<HANDLE>()> m_before_restart;
    std::function<void()> m_before_exit;
    std::chrono::milliseconds m_run_limit;
};

} // namespace quillet::platform::windows
