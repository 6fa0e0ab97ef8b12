#pragma once

#include <string>
#include <string_view>

namespace quillet::service::projects {

// The form of a phase name two phases of one project may not share: trimmed, Unicode NFKC, then
// lower-cased with English (United States) rules, so "Design", " design " and a full-width
// "Ｄｅｓｉｇｎ" are the same name. Text that is not valid UTF-8 is compared as it stands.
std::string phase_name_key(std::string_view name);

// `name` without leading and trailing white space.
std::string trimmed(std::string_view name);

} // namespace quillet::service::projects
