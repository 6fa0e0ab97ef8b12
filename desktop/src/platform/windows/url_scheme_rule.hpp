#pragma once

// When a starting copy of the program may write the URL scheme registration. Plain C++
// without Windows headers, so the rule is checked on every platform.
#include <functional>
#include <optional>
#include <string>

namespace quillet::platform::windows {

enum class scheme_registration {
    write,
    keep
};

// The program a registered open command starts: the first, possibly quoted, word.
std::string program_of_command(const std::string& command);

// Sign-in results reach whichever program the scheme names, so a copy that merely starts
// (a download, a second build) never takes the scheme from another one: the registration
// is written only when there is none, or when the program it names no longer exists
// (uninstalled or moved). `program_exists` is asked about the registered program.
scheme_registration decide_scheme_registration(const std::optional<std::string>& registered_command,
                                               const std::function<bool(const std::string& program)>& program_exists);

} // namespace quillet::platform::windows
