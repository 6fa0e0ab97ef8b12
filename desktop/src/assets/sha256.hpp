#pragma once

#include <string>
#include <string_view>

namespace quillet::assets {

// "sha256-<base64 digest>" of `text`, the form a content security policy source takes.
std::string sha256_source(std::string_view text);

} // namespace quillet::assets
