#pragma once

#include <string_view>

namespace quillet {

// True when `argument` is a URL of the shell's own scheme ("quillettime:").
bool is_deep_link(std::string_view argument);

} // namespace quillet
