/*
 * Seeds two demo templates for one organisation, unless it already holds any template. Catalogue
 * phases and tasks are looked up by their exact names, and the definitions are built in the same
 * snake-case shape that `read_definition` stores, with `activity` producing each activity row. One
 * template is shared and owned by the administrator; the other is personal to the manager, so only
 * the manager sees it.
 */
#include "project_templates/template_seed.hpp"

#include "common/ids.hpp"
#include "project_templates/template_repository.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::project_templates {

namespace {
std::string id_named(db::connection& conn, const char* table, const std::string& org_id, const char* name)
{
    // Gives the id of the row with exactly this name in the organisation, or an empty string when
    // there is none; the table name is pasted into the SQL, so callers pass fixed table names
    // only.
    return conn
        .query_one(std::string("SELECT id FROM ") + table + " WHERE org_id = ? AND name = ?",
                   {org_id, std::string(name)}, [](const db::row& r) { return r.text(0); })
        .value_or("");
}

nlohmann::json activity(db::connection& conn, const std::string& org_id, const char* task, const std::string& phase,
                        bool billable, std::optional<std::int64_t> rate, std::optional<std::int64_t> budget)
{
    // An empty `phase` puts the activity on no phase (null `phase_id`), and an absent rate or
    // budget is stored as null.
    return {{"task_id", id_named(conn, "tasks", org_id, task)},
            {"name", task},
            {"phase_id", phase.empty() ? nlohmann::json() : nlohmann::json(phase)},
            {"billable", billable},
            {"hourly_rate_minor", rate ? nlohmann::json(*rate) : nlohmann::json()},
            {"budget_amount", budget ? nlohmann::json(*budget) : nlohmann::json()}};
}
} // namespace

void seed_demo_templates(db::connection& conn, const std::string& org_id, const std::string& admin_id,
                         const std::string& manager_id, const std::string& now)
{
    // Any existing template in the organisation stops the whole seed, which is what makes a second
    // run change nothing.
    if (conn.query_one("SELECT 1 FROM project_templates WHERE org_id = ? LIMIT 1", {org_id},
                       [](const db::row&) { return true; }))
        return;
    const auto discovery = id_named(conn, "phases", org_id, "Discovery");
    const auto delivery = id_named(conn, "phases", org_id, "Delivery");
    const auto support = id_named(conn, "phases", org_id, "Support");

    template_repository repo(conn);
    template_record website;
    website.id = new_uuid();
    website.name = "Website build";
    website.description = "Fixed-fee website with discovery and delivery phases.";
    website.visibility = "shared";
    website.owner_id = admin_id;
    // A fixed fee of 2,500,000 in minor units with a project-hours budget of 160 hours, written as
    // 160 * 3600 = 576,000; "Project management" gets no phase.
    website.definition = nlohmann::json{
        {"schema_version", 1},
        {"project",
         {{"type", "fixed"},
          {"bill_by", "project"},
          {"hourly_rate_minor", nullptr},
          {"fee_minor", 2'500'000},
          {"budget_by", "project_hours"},
          {"budget_amount", 160 * 3600},
          {"budget_is_monthly", false},
          {"over_budget_pct", 80},
          {"notes", nullptr}}},
        {"phases",
         {{{"phase_id", discovery}, {"name", "Discovery"}, {"sort_order", 0}},
          {{"phase_id", delivery}, {"name", "Delivery"}, {"sort_order", 1}}}},
        {"activities",
         {activity(conn, org_id, "Design", discovery, true, std::nullopt, std::nullopt),
          activity(conn, org_id, "Development", delivery, true, std::nullopt, std::nullopt),
          activity(conn, org_id, "Project management", "", true, std::nullopt, std::nullopt)}},
        {"require_project_manager",
         true}}.dump();
    repo.insert(org_id, website, now);

    template_record retainer;
    retainer.id = new_uuid();
    retainer.name = "Monthly support retainer";
    retainer.description = std::nullopt;
    retainer.visibility = "personal";
    retainer.owner_id = manager_id;
    // Time and materials billed by task with monthly per-task budgets: Development at 16,000 per
    // hour with 15 * 3600 = 54,000 and Project management at 14,000 with 5 * 3600 = 18,000;
    // neither template's JSON is checked by `read_definition` before insert.
    retainer.definition = nlohmann::json{
        {"schema_version", 1},
        {"project",
         {{"type", "tm"},
          {"bill_by", "tasks"},
          {"hourly_rate_minor", nullptr},
          {"fee_minor", nullptr},
          {"budget_by", "task_hours"},
          {"budget_amount", nullptr},
          {"budget_is_monthly", true},
          {"over_budget_pct", 90},
          {"notes", nullptr}}},
        {"phases", {{{"phase_id", support}, {"name", "Support"}, {"sort_order", 0}}}},
        {"activities",
         {activity(conn, org_id, "Development", support, true, 16000, 15 * 3600),
          activity(conn, org_id, "Project management", "", true, 14000, 5 * 3600)}},
        {"require_project_manager",
         false}}.dump();
    repo.insert(org_id, retainer, now);
}

} // namespace quillet::service::project_templates
