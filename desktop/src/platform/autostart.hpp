#pragma once

#include "core/result.hpp"

namespace quillet::platform {

// Start at login for the current user, launching this executable with no extra arguments.
class autostart {
public:
    virtual ~autostart() = default;

    status enable() { return enable_impl(); }
    status disable() { return disable_impl(); }
    result<bool> is_enabled() const { return is_enabled_impl(); }

private:
    virtual status enable_impl() = 0;
    virtual status disable_impl() = 0;
    virtual result<bool> is_enabled_impl() const = 0;
};

} // namespace quillet::platform
