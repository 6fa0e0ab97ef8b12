#include "self_heal/update_url.hpp"

#include "core/build_config.hpp"

namespace quillet::self_heal {

http_policy http_policy_for_this_build()
{
    return config::is_development_build ? http_policy::allow_loopback_http : http_policy::https_only;
}

status check_update_url_parts(const std::string& url, const std::optional<update_url_parts>& parts, http_policy policy)
{
    if (!parts) {
        return make_error("not a valid update URL: " + url);
    }
    if (parts->scheme == "https") {
        return ok();
    }
    // Only the literal loopback address: a name such as localhost is resolved by whatever
    // the machine's resolver says.
    if (parts->scheme == "http" && policy == http_policy::allow_loopback_http && parts->host == "127.0.0.1") {
        return ok();
    }
    return make_error("updates are only downloaded over https: " + url);
}

} // namespace quillet::self_heal
