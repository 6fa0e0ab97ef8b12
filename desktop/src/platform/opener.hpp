#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quillet::platform {

// True for the URL kinds the shell hands to the system: http:, https:, mailto: and tel:
// (scheme compared without regard to case). Anything else could start a local program.
bool is_openable_url(std::string_view url);

// Opens URLs with the user's default handler (the browser for web links).
class opener {
public:
    virtual ~opener() = default;

    status open_url(std::string_view url)
    {
        if (!is_openable_url(url)) {
            return make_error("only http, https, mailto and tel URLs can be opened");
        }
        return open_url_impl(std::string(url));
    }

private:
    virtual status open_url_impl(std::string url) = 0;
};

} // namespace quillet::platform
