#pragma once

#include "platform/device_info.hpp"

namespace quillet {

// Reads the running Linux system (host name and /etc/os-release).
device_info read_linux_device_info();

} // namespace quillet
