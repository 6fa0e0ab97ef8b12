#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quillet::self_heal {

// A semantic version: MAJOR.MINOR.PATCH with an optional pre-release after "-" and build
// metadata after "+" (which takes no part in ordering). A leading "v" is accepted.
struct version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;

    std::strong_ordering operator<=>(const version& other) const;
    bool operator==(const version& other) const { return (*this <=> other) == 0; }
};

result<version> parse_version(std::string_view text);

} // namespace quillet::self_heal
