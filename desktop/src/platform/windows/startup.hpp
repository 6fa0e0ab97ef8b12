#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"

// Process-wide set-up a Windows GUI program needs before its first window.
namespace quillet::platform::windows {

// Per-monitor DPI awareness (so windows are sharp and sized in physical pixels), and
// standard error attached to the console of a parent that started us from a terminal, so
// diagnostics are visible during development although the program has no console of its own.
void prepare_process();

// The full path of this executable.
std::string executable_path();

// Registers the "quillettime" URL scheme for the current user
// (HKCU\Software\Classes\quillettime), opening `executable` with the URL as its argument.
status register_url_scheme(const std::string& scheme, const std::string& display_name, const std::string& executable);
// Registers the scheme for `executable` only when no registration exists or the one that
// exists names a program that is gone; a working registration of another copy stays.
status ensure_url_scheme(const std::string& scheme, const std::string& display_name, const std::string& executable);
// The command the scheme's open verb runs: the quoted executable, then "%1" quoted.
std::string url_scheme_command(const std::string& executable);

} // namespace quillet::platform::windows
