/*
 * Holds the fixed list of features an organisation can switch, and works out each feature's
 * effective state from the organisation's choices. feature_states walks the catalogue in order and
 * reads each dependency's result from the map it is building, so every feature must come after the
 * features it depends on. feature_effective recomputes the whole map to answer for one key.
 * is_feature_key lets request decoding reject names outside the catalogue.
 */
#include "orgs/feature_catalogue.hpp"

#include <algorithm>

namespace quillet::service::orgs {

const std::vector<feature_definition>& feature_catalogue()
{
    // The list is built once, on first use. Dependencies name other entries by key and must appear
    // above the entry that uses them. For example, reporting.work_items needs reporting, budgets
    // and the sheet-tracking feature, and all three come earlier.
    static const std::vector<feature_definition> catalogue = {
        {"clients",
         "Client management",
         "Commercial",
         "Use the client portfolio, contacts, and client detail workspace.",
         {}},
        {"invoices", "Invoice creation", "Commercial", "Create and manage invoices.", {"clients"}},
        {"estimates", "Estimates and proposals", "Commercial", "Create estimates, quotes, and proposals.", {"clients"}},
        {"approvals", "Timesheet approvals", "Time", "Submit, approve, and reject timesheets.", {}},
        {"companion_pet", "Companion pet", "Time", "Show the progress companion and game preferences.", {}},
        {"proposal_branding",
         "Proposal branding",
         "Commercial",
         "Apply organisation branding to proposals.",
         {"estimates"}},
        {"smartsheet", "Smartsheet integration", "Integrations", "Connect an organisation Smartsheet account.", {}},
        {"my_work_items",
         "My work items",
         "Smartsheet",
         "Use a personal Smartsheet report to find assigned work while logging time. Sheet tracking adds richer linked "
         "work-item details.",
         {}},
        {"smartsheet.sheet_tracking",
         "Work item sheet tracking",
         "Smartsheet",
         "Track work items from Smartsheet sheets.",
         {"smartsheet"}},
        {"smartsheet.report_tracking",
         "Report-based work item tracking",
         "Smartsheet",
         "Sync work items from organisation Smartsheet row reports into Quillet Time.",
         {"smartsheet"}},
        {"smartsheet.time_writeback",
         "Push time to tracked sheets",
         "Smartsheet",
         "Write logged time and status back to tracked sheets or reports.",
         {"smartsheet"}},
        {"smartsheet.outbound_export",
         "Outbound export",
         "Smartsheet",
         "Export Hourloom data to Smartsheet.",
         {"smartsheet"}},
        {"smartsheet.project_register",
         "Project register",
         "Smartsheet",
         "Discover and maintain projects and clients from a Smartsheet register.",
         {"smartsheet", "clients"}},
        {"time_import",
         "Time tracking import",
         "Integrations",
         "Import time and setup data from another time tracker.",
         {"clients"}},
        {"finance", "Finance integration", "Integrations", "Connect an accounting or payroll platform.", {}},
        {"finance.invoice_creation",
         "Create finance invoices",
         "Finance",
         "Create invoices in the connected finance platform.",
         {"finance", "invoices"}},
        {"finance.quote_creation",
         "Create finance quotes",
         "Finance",
         "Create quotes in the connected finance platform.",
         {"finance", "estimates"}},
        {"finance.timesheet_creation",
         "Create finance timesheets",
         "Finance",
         "Create timesheets in the connected finance platform.",
         {"finance"}},
        {"hours_targets", "Hours targets", "Time", "Set personal and organisation daily hours targets.", {}},
        {"setup_guide", "Setup guide", "Organisation", "Show the guided organisation setup experience.", {}},
        {"currencies",
         "Currency management",
         "Organisation",
         "Choose the currencies available in money fields and reports.",
         {}},
        {"project_phases", "Project phases", "Projects", "Organise activities and time into project phases.", {}},
        {"expenses", "Expense tracking", "Commercial", "Record and manage project expenses.", {}},
        {"budgets", "Budgets", "Projects", "Configure and report project, activity, and people budgets.", {}},
        {"budget_warnings",
         "Budget warnings while logging time",
         "Projects",
         "Show budget status and warnings in time-entry flows.",
         {"budgets"}},
        {"reporting", "Reporting", "Insights", "Use time and commercial reports.", {}},
        {"reporting.work_items",
         "Work item budget reporting",
         "Smartsheet",
         "Compare budgeted and logged hours for work items synced from tracked Smartsheet sheets.",
         {"reporting", "budgets", "smartsheet.sheet_tracking"}},
    };
    return catalogue;
}

bool is_feature_key(const std::string& key)
{
    const auto& list = feature_catalogue();
    // This is a linear scan with an exact, case-sensitive match on the key.
    return std::any_of(list.begin(), list.end(), [&](const auto& f) { return f.key == key; });
}

std::map<std::string, feature_state> feature_states(const std::map<std::string, bool>& choices)
{
    // Choice keys that are not in the catalogue are never looked at.
    std::map<std::string, feature_state> out;
    for (const auto& f : feature_catalogue()) {
        auto choice = choices.find(f.key);
        // A key missing from choices counts as chosen, so only an explicit false turns a feature
        // off. The enabled value of false here is replaced below.
        feature_state r{choice == choices.end() || choice->second, false, {}};
        // Each dependency's effective state is checked, not its own choice, so blocking cascades.
        // With only {clients: false}, invoices has blocked_by [clients], and
        // finance.invoice_creation has blocked_by [invoices] because finance is still enabled.
        for (const auto& dependency : f.dependencies) {
            // at throws std::out_of_range if a dependency has not been placed yet, which is why
            // catalogue order matters.
            if (!out.at(dependency).enabled)
                r.blocked_by.push_back(dependency);
        }
        // blocked_by is filled in even when the organisation itself has switched the feature off.
        r.enabled = r.org_enabled && r.blocked_by.empty();
        // emplace keeps the first state if a key were ever listed twice.
        out.emplace(f.key, std::move(r));
    }
    return out;
}

bool feature_effective(const std::map<std::string, bool>& choices, const std::string& key)
{
    // The key must be a catalogue key. An unknown key makes at throw std::out_of_range.
    return feature_states(choices).at(key).enabled;
}

} // namespace quillet::service::orgs
