/*
 * Collects the live host name and os-release text and leaves all parsing and fallbacks to
 * linux_device_info.
 */
#include "platform/linux/device_info.hpp"

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace quillet {

device_info read_linux_device_info()
{
    char host[256] = {};
    std::string host_name;
    // The buffer starts zeroed and one byte is held back, so the name stays NUL-terminated even
    // when it is truncated. On failure the name stays empty and becomes the fixed label.
    if (gethostname(host, sizeof host - 1) == 0) {
        host_name = host;
    }
    std::optional<std::string> os_release;
    // The first file that opens wins; /usr/lib/os-release is read only when /etc/os-release cannot
    // be opened.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            os_release = text.str();
            break;
        }
    }
    return linux_device_info(host_name, os_release);
}

} // namespace quillet
