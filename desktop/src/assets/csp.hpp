#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet::assets {

// base-uri and form-action do not fall back to default-src: without them an injected
// <base> could redirect the page's relative script and fetch URLs, and an injected form
// could post to any site. The web client submits no form; its forms are handled in script.
inline constexpr std::string_view base_content_security_policy =
    "default-src 'self'; connect-src 'self' https:; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; base-uri 'none'; form-action 'none'";

// The policy a build serves: the base policy, with `dev_service_origin` added to
// connect-src when it is not empty (development builds).
std::string build_policy(std::string_view dev_service_origin);

// The text of every inline <script> element of a page (those without a src attribute),
// exactly as it appears between the tags.
std::vector<std::string> inline_scripts(std::string_view html);

// `policy` with a 'sha256-…' source per script added to script-src.
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& sha256_sources);

} // namespace quillet::assets
