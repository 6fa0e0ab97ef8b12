/*
 * Serves update requests from responses a test registered per URL, and records each package passed
 * to install instead of installing it. download_impl goes through fetch_impl, so downloads also
 * wait at the fetch gate.
 */
#include "platform/sim/update_transport.hpp"

namespace quillet::platform::sim {

void sim_updater_transport::respond(const std::string& url, result<http_response> outcome)
{
    std::lock_guard lock(m_mutex);
    // insert_or_assign lets a test replace an earlier answer for the same URL.
    m_responses.insert_or_assign(url, std::move(outcome));
}

std::vector<std::vector<std::uint8_t>> sim_updater_transport::installed() const
{
    std::lock_guard lock(m_mutex);
    return m_installed;
}

result<http_response> sim_updater_transport::fetch_impl(const std::string& url)
{
    // The gate is passed before the mutex is taken, so a held fetch does not block respond or
    // installed.
    m_fetch_gate.pass();
    std::lock_guard lock(m_mutex);
    auto found = m_responses.find(url);
    if (found == m_responses.end()) {
        return make_error("error sending request for url (" + url + ")");
    }
    return found->second;
}

result<http_response> sim_updater_transport::download_impl(const std::string& url, const download_progress& progress)
{
    auto response = fetch_impl(url);
    if (!response) {
        return response;
    }
    if (progress.on_started) {
        progress.on_started(response->body.size());
    }
    // The whole body is reported as one chunk; an empty body gives on_started(0) and no on_chunk
    // call.
    if (progress.on_chunk && !response->body.empty()) {
        progress.on_chunk(response->body.size());
    }
    return response;
}

status sim_updater_transport::install_impl(std::span<const std::uint8_t> package)
{
    std::lock_guard lock(m_mutex);
    m_installed.emplace_back(package.begin(), package.end());
    return ok();
}

} // namespace quillet::platform::sim
