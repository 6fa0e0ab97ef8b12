#pragma once

#include <string>

#include "platform/opener.hpp"

namespace quillet::platform::linux_backend {

// Opens URLs with the desktop's default handler through GIO.
class gio_opener final : public opener {
private:
    status open_url_impl(std::string url) override;
};

} // namespace quillet::platform::linux_backend
