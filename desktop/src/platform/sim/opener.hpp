#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/opener.hpp"

// An opener that records the URLs it was asked to open.
namespace quillet::platform::sim {

class sim_opener final : public opener {
public:
    std::vector<std::string> opened() const;
    void fail_with(std::optional<std::string> text);

private:
    status open_url_impl(std::string url) override;

    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::optional<std::string> m_failure;
};

} // namespace quillet::platform::sim
