#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quillet::platform {

// What another launch of the program handed over to the running one.
struct second_launch {
    std::vector<std::string> arguments;
    std::string working_directory;
};

enum class instance_role {
    // This process is the only instance and now receives later launches.
    primary,
    // Another instance runs; the arguments were handed to it and this process should exit.
    secondary,
};

// One running instance per user. Only a peer running as the same user is listened to.
class single_instance {
public:
    virtual ~single_instance() = default;

    // Becomes the primary instance, or hands `launch` to the one already running. The
    // handler runs on the UI thread for every later launch.
    result<instance_role> acquire(const std::string& identifier, const second_launch& launch,
                                  std::function<void(const second_launch&)> on_second_launch)
    {
        if (identifier.empty() || identifier.find('/') != std::string::npos) {
            return make_error("invalid single-instance identifier");
        }
        if (!on_second_launch) {
            return make_error("second-launch handler is empty");
        }
        return acquire_impl(identifier, launch, std::move(on_second_launch));
    }

private:
    virtual result<instance_role> acquire_impl(const std::string& identifier, const second_launch& launch,
                                               std::function<void(const second_launch&)> on_second_launch) = 0;
};

} // namespace quillet::platform
