#include "projects/project_seed.hpp"

#include "common/ids.hpp"
#include "seed/seed_context.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace quillet::service::projects {

void add_seed_records(seed::context& ctx)
{
    struct project {
        const char* name;
        const char* code;
        const char* client;
        const char* type;
        const char* bill_by;
        std::optional<std::int64_t> rate;
        std::optional<std::int64_t> fee;
    };
    static const project projects[] = {
        {"Website redesign", "WEB", "Acme Pty Ltd", "tm", "project", 16000, std::nullopt},
        {"Mobile app", "APP", "Globex Corporation", "fixed", "tasks", std::nullopt, 4500000},
        {"Internal operations", "OPS", nullptr, "non_billable", "none", std::nullopt, std::nullopt},
    };
    for (const auto& org : ctx.orgs()) {
        ctx.ensure_named(org, "clients", "Acme Pty Ltd", "currency", {std::string("AUD")});
        ctx.ensure_named(org, "clients", "Globex Corporation", "currency", {std::string("USD")});
        const auto phases = ctx.ids(org, "phases");
        const auto tasks = ctx.ids(org, "tasks");
        // The organisation's first manager manages every project.
        const auto manager = std::find_if(org.people.begin(), org.people.end(),
                                          [](const seed::person& p) { return p.role == auth::role::manager; });
        for (const auto& p : projects) {
            std::optional<std::string> client;
            if (p.client)
                client = ctx.id(org, "clients", p.client);
            const auto id = ctx.ensure_named(
                org, "projects", p.name, "code, client_id, type, bill_by, hourly_rate_minor, fee_minor",
                {std::string(p.code), db::optional_value(client), std::string(p.type), std::string(p.bill_by),
                 db::optional_value(p.rate), db::optional_value(p.fee)});
            std::int64_t position = 0;
            for (const auto& phase : phases) {
                ctx.conn().execute("INSERT INTO project_phases (project_id, phase_id, sort_order) VALUES (?, ?, ?) "
                                   "ON CONFLICT DO NOTHING",
                                   {id, phase, position++});
            }
            for (const auto& task : tasks) {
                ctx.conn().execute(
                    "INSERT INTO task_assignments (id, project_id, task_id, billable) VALUES (?, ?, ?, ?) "
                    "ON CONFLICT DO NOTHING",
                    {new_uuid(), id, task, std::int64_t{std::string(p.type) == "non_billable" ? 0 : 1}});
            }
            for (auto person = org.people.begin(); person != org.people.end(); ++person) {
                ctx.conn().execute(
                    "INSERT INTO user_assignments (id, project_id, user_id, is_project_manager) VALUES (?, ?, ?, ?) "
                    "ON CONFLICT DO NOTHING",
                    {new_uuid(), id, person->id, std::int64_t{person == manager ? 1 : 0}});
            }
        }
    }
}

} // namespace quillet::service::projects
