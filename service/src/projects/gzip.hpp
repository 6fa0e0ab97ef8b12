#pragma once

#include <string>
#include <string_view>

namespace quillet::service::projects {

// `data` compressed as one gzip member (RFC 1952), as a response with `Content-Encoding: gzip` carries it.
std::string gzip(std::string_view data);

} // namespace quillet::service::projects
