#pragma once

#include <string>

#include "platform/single_instance.hpp"

namespace quillet::platform::linux_backend {

// One instance per user through a Unix-domain socket in the user's runtime directory.
// The launch that takes an exclusive lock on the lock file beside the socket is the
// primary and listens; a later one connects, hands over its arguments and working
// directory, and exits. A launch that cannot hand over fails rather than becoming a
// second primary. Both ends check that the peer runs as the same user.
class unix_single_instance final : public single_instance {
public:
    ~unix_single_instance() override;

    // Where the socket for `identifier` lives (exposed for tests and diagnostics).
    static result<std::string> socket_path(const std::string& identifier);

private:
    result<instance_role> acquire_impl(const std::string& identifier, const second_launch& launch,
                                       std::function<void(const second_launch&)> on_second_launch) override;

    int m_lock = -1;
    int m_listener = -1;
};

} // namespace quillet::platform::linux_backend
