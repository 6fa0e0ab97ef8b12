#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process_runner.hpp"

// Programs with outcomes the test gives; exit throws instead of ending the test.
namespace quillet::platform::sim {

// Thrown by sim_process_runner::exit so a test can observe the exit instead of dying.
struct simulated_exit {
    int code = 0;
};

class sim_process_runner final : public process_runner {
public:
    // The outcome of running `program`; programs without an entry cannot be started.
    void program(const std::string& program, result<process_output> outcome);
    int restarts() const;

private:
    result<process_output> run_impl(const std::string& program, const std::vector<std::string>& arguments) override;
    status restart_impl() override;
    [[noreturn]] void exit_impl(int exit_code) override;

    mutable std::mutex m_mutex;
    std::map<std::string, result<process_output>> m_programs;
    int m_restarts = 0;
};

} // namespace quillet::platform::sim
