/*
 * Opens a URL with the desktop's default handler through GIO, turning a launch failure into an
 * error carrying GLib's message.
 */
#include "platform/linux/opener.hpp"

#include <gio/gio.h>

#include "platform/linux/handles.hpp"

namespace quillet::platform::linux_backend {

status gio_opener::open_url_impl(std::string url)
{
    GError* raw_failure = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_failure)) {
        const gerror_ptr failure(raw_failure);
        return make_error(failure ? failure->message : "no application to open it");
    }
    return ok();
}

} // namespace quillet::platform::linux_backend
