/*
 * Answers each run from a table of outcomes the test filled by program name and ignores the
 * arguments, so every run of a program returns the same stored result. Restart only counts
 * attempts and always fails, and exit throws simulated_exit with the code instead of ending the
 * process.
 */
#include "platform/sim/process_runner.hpp"

namespace quillet::platform::sim {

void sim_process_runner::program(const std::string& program, result<process_output> outcome)
{
    std::lock_guard lock(m_mutex);
    m_programs.insert_or_assign(program, std::move(outcome));
}

int sim_process_runner::restarts() const
{
    std::lock_guard lock(m_mutex);
    return m_restarts;
}

result<process_output> sim_process_runner::run_impl(const std::string& program, const std::vector<std::string>&)
{
    std::lock_guard lock(m_mutex);
    auto found = m_programs.find(program);
    if (found == m_programs.end()) {
        return make_error("program not found: " + program);
    }
    return found->second;
}

status sim_process_runner::restart_impl()
{
    std::lock_guard lock(m_mutex);
    ++m_restarts;
    return make_error("simulated process cannot restart");
}

void sim_process_runner::exit_impl(int exit_code)
{
    throw simulated_exit{exit_code};
}

} // namespace quillet::platform::sim
