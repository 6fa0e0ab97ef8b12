#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/global_shortcut.hpp"

namespace quillet::shortcut {

inline constexpr std::string_view default_shortcut = "CommandOrControl+Shift+T";

// Parses accelerator text such as "Ctrl+Shift+T": modifiers and one key joined by "+",
// names compared without regard to case. CommandOrControl means Control here.
result<platform::accelerator> parse_accelerator(std::string_view text);

// Canonical text of a parsed accelerator, e.g. "Ctrl+Shift+T".
std::string to_string(const platform::accelerator& keys);

} // namespace quillet::shortcut
