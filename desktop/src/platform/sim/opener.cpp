/*
 * Records each URL the shell asks to open, in order. While the test has a failure text set, every
 * open fails with that text and nothing is recorded.
 */
#include "platform/sim/opener.hpp"

namespace quillet::platform::sim {

std::vector<std::string> sim_opener::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

void sim_opener::fail_with(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

status sim_opener::open_url_impl(std::string url)
{
    std::lock_guard lock(m_mutex);
    if (m_failure) {
        return make_error(*m_failure);
    }
    m_opened.push_back(std::move(url));
    return ok();
}

} // namespace quillet::platform::sim
