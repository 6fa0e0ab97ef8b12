#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quillet::self_heal {

// What a release signature vouches for besides the bytes: the version and the platform
// the package is for. Both travel in the signature's trusted comment, which the global
// signature covers, so a feed cannot offer a genuinely signed package as another
// version or for another platform.
struct signed_release {
    std::string version;
    std::string target;
};

// The trusted comment of a release signature: "version:<version> target:<target>".
std::string release_comment(std::string_view version, std::string_view target);

// Reads a trusted comment: fields "<name>:<value>" separated by spaces or tabs, with
// exactly one "version" (a semantic version) and one "target"; other fields are ignored.
result<signed_release> read_release_comment(std::string_view comment);

} // namespace quillet::self_heal
