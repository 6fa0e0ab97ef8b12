#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::service::auth {

// A person's role in their organisation, as stored in `memberships.role`.
enum class role {
    admin,
    manager,
    member
};

std::string_view role_name(role r);
// An unknown name is nullopt; callers decide what that grants, which should be as little as possible.
std::optional<role> role_from_name(std::string_view name);

// Who is calling, taken from a verified access token and checked against the stored membership.
struct principal {
    std::string user_id;
    std::string org_id;
    auth::role role = auth::role::member;
    std::string session_id;
};

// Administrators and managers review everyone's time in their organisation.
bool reviews_organisation(const principal& caller);

// Whether the caller may read or change records that belong to `person` of their own organisation:
// members only their own, reviewers everyone's.
bool may_act_for(const principal& caller, std::string_view person);

// Whose records a list shows: members see their own, reviewers the whole organisation or the one
// person they ask for. A member asking for someone else is refused.
class person_scope {
public:
    person_scope(const principal& caller, const std::optional<std::string>& requested_person);

    bool refused() const { return m_refused; }
    // The one person the list is narrowed to; nullopt for the whole organisation.
    const std::optional<std::string>& person() const { return m_person; }

private:
    std::optional<std::string> m_person;
    bool m_refused = false;
};

} // namespace quillet::service::auth
