#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/gate.hpp"
#include "platform/updater_transport.hpp"

// An update transport that answers from the responses a test gave.
namespace quillet::platform::sim {

class sim_updater_transport final : public updater_transport {
public:
    void respond(const std::string& url, result<http_response> outcome);
    std::vector<std::vector<std::uint8_t>> installed() const;
    // Holds fetch calls, as a feed that does not answer would.
    sim_gate& fetch_gate() { return m_fetch_gate; }

private:
    result<http_response> fetch_impl(const std::string& url) override;
    result<http_response> download_impl(const std::string& url, const download_progress& progress) override;
    status install_impl(std::span<const std::uint8_t> package) override;

    mutable std::mutex m_mutex;
    std::map<std::string, result<http_response>> m_responses;
    std::vector<std::vector<std::uint8_t>> m_installed;
    sim_gate m_fetch_gate;
};

} // namespace quillet::platform::sim
