#pragma once

#include <string>
#include <string_view>

namespace quillet::service {

// A random version-4 UUID in lower case.
std::string new_uuid();
// True for the 8-4-4-4-12 hex form (any version).
bool is_uuid(std::string_view text);

} // namespace quillet::service
