/*
 * Translates roles to and from their stored names and applies the rule that admins and managers
 * see their whole organisation while members see only themselves. person_scope turns that rule
 * into the filter for one list request.
 */
#include "auth/principal.hpp"

#include <array>
#include <utility>

namespace quillet::service::auth {

namespace {
constexpr std::array<std::pair<role, std::string_view>, 3> role_names = {{
    {role::admin, "admin"},
    {role::manager, "manager"},
    {role::member, "member"},
}};
} // namespace

std::string_view role_name(role r)
{
    for (const auto& [value, name] : role_names) {
        if (value == r)
            return name;
    }
    return "member";
}

// Matching is exact and case-sensitive, so "Admin" gives nullopt.
std::optional<role> role_from_name(std::string_view name)
{
    for (const auto& [value, known] : role_names) {
        if (known == name)
            return value;
    }
    return std::nullopt;
}

bool reviews_organisation(const principal& caller)
{
    return caller.role == role::admin || caller.role == role::manager;
}

bool may_act_for(const principal& caller, std::string_view person)
{
    return person == caller.user_id || reviews_organisation(caller);
}

person_scope::person_scope(const principal& caller, const std::optional<std::string>& requested_person)
{
    // A member asking for someone else is refused, but the requested name is still stored as the
    // person.
    if (requested_person) {
        m_refused = !may_act_for(caller, *requested_person);
        m_person = requested_person;
    } else if (!reviews_organisation(caller)) {
        m_person = caller.user_id;
    }
}

} // namespace quillet::service::auth
