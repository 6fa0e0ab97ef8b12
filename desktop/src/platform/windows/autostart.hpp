#pragma once

#include <string>

#include "platform/autostart.hpp"

namespace quillet::platform::windows {

// Start at login through the current user's Run key, with the matching entry under
// Explorer's StartupApproved\Run that Task Manager's "Startup apps" page toggles.
class run_key_autostart final : public autostart {
public:
    // `value_name` is the entry's name (the product name); `executable` the program to
    // start, launched with no extra arguments.
    run_key_autostart(std::string value_name, std::string executable);

    static constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const wchar_t* approved_key =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

    // The Run value's data: the executable path, quoted so spaces in it are safe.
    std::string command_line() const;

private:
    status enable_impl() override;
    status disable_impl() override;
    result<bool> is_enabled_impl() const override;

    std::string m_value_name;
    std::string m_executable;
};

} // namespace quillet::platform::windows
