/*
 * Decides whether a starting copy may overwrite the URL scheme registration: it keeps the
 * registration only when the program named by the registered command can be parsed and the
 * caller's program_exists reports that it is there.
 */
#include "platform/windows/url_scheme_rule.hpp"

namespace quillet::platform::windows {

std::string program_of_command(const std::string& command)
{
    const auto start = command.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return {};
    }
    // A quoted program runs to the next quote, so `"C:\a b\x.exe" "%1"` gives C:\a b\x.exe. An
    // unclosed quote gives an empty string, and the caller then writes the registration.
    if (command[start] == '"') {
        const auto end = command.find('"', start + 1);
        return end == std::string::npos ? std::string() : command.substr(start + 1, end - start - 1);
    }
    const auto end = command.find_first_of(" \t", start);
    return command.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

scheme_registration decide_scheme_registration(const std::optional<std::string>& registered_command,
                                               const std::function<bool(const std::string& program)>& program_exists)
{
    if (!registered_command) {
        return scheme_registration::write;
    }
    const std::string program = program_of_command(*registered_command);
    if (program.empty() || !program_exists(program)) {
        return scheme_registration::write;
    }
    return scheme_registration::keep;
}

} // namespace quillet::platform::windows
