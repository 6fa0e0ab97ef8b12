#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quillet::platform {

struct process_output {
    int exit_code = -1;
    std::string standard_output;
};

// Runs helper programs and controls this process's own life.
class process_runner {
public:
    virtual ~process_runner() = default;

    // Runs `program` with `arguments` (no shell), waits, and returns its exit code and
    // standard output. Fails when it cannot be started.
    result<process_output> run(const std::string& program, const std::vector<std::string>& arguments)
    {
        if (program.empty()) {
            return make_error("program name is empty");
        }
        return run_impl(program, arguments);
    }
    // Starts this executable again with the original arguments and ends this process.
    // Returns only when the relaunch could not be started.
    status restart() { return restart_impl(); }
    // Ends the process at once with `exit_code`.
    [[noreturn]] void exit(int exit_code)
    {
        exit_impl(exit_code);
        std::abort(); // exit_impl never returns; this only tells the compiler so.
    }

private:
    virtual result<process_output> run_impl(const std::string& program, const std::vector<std::string>& arguments) = 0;
    virtual status restart_impl() = 0;
    [[noreturn]] virtual void exit_impl(int exit_code) = 0;
};

} // namespace quillet::platform
