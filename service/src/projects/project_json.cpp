/*
 * Turns project and dashboard records into API JSON. project_json and dashboard_json build
 * nlohmann values. append_project_json_head writes the same project text by hand, byte for byte as
 * dump() would, so the list can reuse stored text without building a json value per project. The
 * append_value overloads pick a writer from each field's type: strings are escaped, empty
 * optionals become null, and integers go through to_chars.
 */
#include "projects/project_json.hpp"

#include "common/json_values.hpp"

#include <charconv>

namespace quillet::service::projects {

nlohmann::json project_json(const project_record& p)
{
    // nlohmann's default object sorts its keys, so the order written here does not reach the
    // output. A field added here must also be added to append_project_json_head at its sorted
    // place, or the list and single-project answers differ.
    return {
        {"id", p.id},
        {"name", p.name},
        {"code", nullable(p.code)},
        {"clientId", nullable(p.client_id)},
        {"clientName", nullable(p.client_name)},
        {"type", p.type},
        {"billBy", p.bill_by},
        {"hourlyRateMinor", nullable(p.hourly_rate_minor)},
        {"feeMinor", nullable(p.fee_minor)},
        {"budgetBy", p.budget_by},
        {"budgetAmount", nullable(p.budget_amount)},
        {"budgetIsMonthly", p.budget_is_monthly},
        {"overBudgetPct", nullable(p.over_budget_pct)},
        {"startsOn", nullable(p.starts_on)},
        {"endsOn", nullable(p.ends_on)},
        {"notes", nullable(p.notes)},
        {"currencyOverride", nullable(p.currency_override)},
        {"effectiveCurrency", nullable(p.effective_currency)},
        {"archivedAt", nullable(p.archived_at)},
        {"viewerIsPm", p.viewer_is_pm},
    };
}

namespace {
// A JSON string as nlohmann's dump writes it: UTF-8 kept as it is, quotes, backslashes and control
// characters escaped.
void append_string(std::string& out, std::string_view text)
{
    static constexpr char hex_digits[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex_digits[(c >> 4) & 0xF];
                out += hex_digits[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The overload is chosen by the record field's type. A plain string is always quoted, never null.
void append_value(std::string& out, const std::string& text)
{
    append_string(out, text);
}

void append_value(std::string& out, const std::optional<std::string>& text)
{
    if (text)
        append_string(out, *text);
    else
        out += "null";
}

void append_value(std::string& out, const std::optional<std::int64_t>& number)
{
    if (!number) {
        out += "null";
        return;
    }
    // 24 chars hold any int64 in decimal (at most 20 with the sign), so to_chars cannot run out of
    // room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, *number).ptr;
    out.append(digits, end);
}

void append_value(std::string& out, const std::optional<double>& number)
{
    // Rare enough that nlohmann's own number form is worth its cost.
    out += number ? nlohmann::json(*number).dump() : "null";
}

void append_value(std::string& out, bool flag)
{
    out += flag ? "true" : "false";
}

// `name` carries the leading comma, the quoted key and the colon, so the caller controls every
// separator.
template <typename Value>
void append_field(std::string& out, const char* name, const Value& value)
{
    out += name;
    append_value(out, value);
}
} // namespace

// The set of fields must match project_json's exactly, each in sorted key position.
void append_project_json_head(std::string& out, const project_record& p)
{
    // nlohmann keeps object keys sorted, so this is their order in project_json's answer.
    append_field(out, "{\"archivedAt\":", p.archived_at);
    append_field(out, ",\"billBy\":", p.bill_by);
    append_field(out, ",\"budgetAmount\":", p.budget_amount);
    append_field(out, ",\"budgetBy\":", p.budget_by);
    append_field(out, ",\"budgetIsMonthly\":", p.budget_is_monthly);
    append_field(out, ",\"clientId\":", p.client_id);
    append_field(out, ",\"clientName\":", p.client_name);
    append_field(out, ",\"code\":", p.code);
    append_field(out, ",\"currencyOverride\":", p.currency_override);
    append_field(out, ",\"effectiveCurrency\":", p.effective_currency);
    append_field(out, ",\"endsOn\":", p.ends_on);
    append_field(out, ",\"feeMinor\":", p.fee_minor);
    append_field(out, ",\"hourlyRateMinor\":", p.hourly_rate_minor);
    append_field(out, ",\"id\":", p.id);
    append_field(out, ",\"name\":", p.name);
    append_field(out, ",\"notes\":", p.notes);
    append_field(out, ",\"overBudgetPct\":", p.over_budget_pct);
    append_field(out, ",\"startsOn\":", p.starts_on);
    append_field(out, ",\"type\":", p.type);
    // viewerIsPm sorts last, which is why it is the one field left for the caller to finish.
    out += ",\"viewerIsPm\":";
}

// Each list keeps the row order the repository returned.
nlohmann::json dashboard_json(const project_record& project, const std::vector<phase_summary>& phases,
                              const std::vector<activity_summary>& activities,
                              const std::vector<member_summary>& members)
{
    auto phase_list = nlohmann::json::array();
    for (const auto& p : phases) {
        phase_list.push_back(
            {{"id", p.id}, {"name", p.name}, {"entryCount", p.entry_count}, {"hoursSeconds", p.hours_seconds}});
    }
    auto task_list = nlohmann::json::array();
    for (const auto& a : activities) {
        task_list.push_back({{"id", a.id},
                             {"taskId", a.task_id},
                             {"phaseId", nullable(a.phase_id)},
                             {"name", a.name},
                             {"phaseName", nullable(a.phase_name)},
                             {"entryCount", a.entry_count},
                             {"hoursSeconds", a.hours_seconds}});
    }
    auto member_list = nlohmann::json::array();
    for (const auto& m : members) {
        member_list.push_back({{"userId", m.user_id},
                               {"name", m.name},
                               {"email", m.email},
                               {"role", nullable(m.role)},
                               {"isProjectManager", m.is_project_manager},
                               {"last7Seconds", m.last7_seconds},
                               {"totalSeconds", m.total_seconds},
                               {"budgetAmount", nullable(m.budget_amount)}});
    }
    // clientName appears both here and inside project; both come from project.client_name.
    return {{"project", project_json(project)},
            {"clientName", nullable(project.client_name)},
            {"phases", std::move(phase_list)},
            {"tasks", std::move(task_list)},
            {"members", std::move(member_list)}};
}

} // namespace quillet::service::projects
