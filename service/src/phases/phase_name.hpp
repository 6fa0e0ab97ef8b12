#pragma once

#include <string>
#include <string_view>

namespace quillet::service::phases {

// The key under which two phase names of one project count as the same name: trimmed, Unicode
// NFKC-normalised and lower-cased, so "Design", " design " and "Ｄｅｓｉｇｎ" are one phase. The web
// client's wizard applies the same rule before it sends a project's phases.
std::string phase_name_key(std::string_view name);

// The name with the white space a person cannot see removed from both ends.
std::string trimmed_name(std::string_view name);

} // namespace quillet::service::phases
