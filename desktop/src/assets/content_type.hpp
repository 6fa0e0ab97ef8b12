#pragma once

#include <string_view>

namespace quillet::assets {

// The response type for a file, chosen from its extension.
std::string_view content_type_for(std::string_view path);

} // namespace quillet::assets
