#include "members/member_repository.hpp"

namespace quillet::service::members {

std::vector<member_record> member_repository::list(const std::string& org_id, member_status status)
{
    static const std::string base =
        "SELECT u.id, u.name, u.email, m.role, m.status, m.default_billable_rate_minor, m.cost_rate_minor, "
        "u.is_contractor, u.weekly_capacity_seconds FROM memberships m JOIN users u ON u.id = m.user_id "
        "WHERE m.org_id = ? ";
    static const std::string order = "ORDER BY LOWER(u.name), u.id";
    static const std::string all = base + order;
    static const std::string by_status = base + "AND m.status = ? " + order;
    std::vector<db::value> params = {org_id};
    if (status != member_status::all)
        params.emplace_back(std::string(status == member_status::active ? "active" : "inactive"));
    std::vector<member_record> out;
    m_conn.query(status == member_status::all ? all : by_status, params, [&](const db::row& r) {
        db::columns c(r);
        member_record m;
        m.id = c.text();
        m.name = c.text();
        m.email = c.text();
        m.role = c.text();
        m.status = c.text();
        m.default_billable_rate_minor = c.optional_integer();
        m.cost_rate_minor = c.optional_integer();
        m.is_contractor = c.flag();
        m.weekly_capacity_seconds = c.integer();
        out.push_back(std::move(m));
    });
    return out;
}

} // namespace quillet::service::members
