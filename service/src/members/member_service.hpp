#pragma once

#include "db/database.hpp"
#include "http/router.hpp"
#include "members/member_repository.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quillet::service::members {

// The date of the first target version every person has.
inline constexpr const char* first_target_date = "1900-01-01";

// The first target version of a person who has none stored: the weekly capacity spread over
// Monday to Friday, with no billable target. Its id is the same on every read.
daily_target_record capacity_targets(const std::string& org_id, const std::string& user_id,
                                     std::int64_t weekly_capacity_seconds);

// The organisation's people, as pickers and the people page read them.
class member_service {
public:
    explicit member_service(db::pool& pool) : m_pool(pool) {}

    // Everyone in the caller's organisation; members see names and roles, not rates.
    nlohmann::json list(const auth::principal& caller, member_status which);
    // A person's target versions by `effectiveFrom`, always starting with one from first_target_date.
    // Members read only their own.
    nlohmann::json daily_targets(const auth::principal& caller, const std::string& member_id);

private:
    db::pool& m_pool;
};

} // namespace quillet::service::members
