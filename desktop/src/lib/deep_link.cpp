/*
 * Recognises deep-link arguments by a case-insensitive prefix match against the shell's scheme.
 */
#include "lib/deep_link.hpp"

#include <cctype>

namespace quillet {

bool is_deep_link(std::string_view argument)
{
    constexpr std::string_view scheme = "quillettime:";
    if (argument.size() < scheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        // Only the argument is lowered, so the scheme literal must stay lowercase.
        if (std::tolower(static_cast<unsigned char>(argument[i])) != scheme[i]) {
            return false;
        }
    }
    return true;
}

} // namespace quillet
