#pragma once

#include "platform/opener.hpp"

namespace quillet::platform::windows {

// Hands URLs to the user's default handler through ShellExecuteExW.
class shell_opener final : public opener {
private:
    status open_url_impl(std::string url) override;
};

} // namespace quillet::platform::windows
