/*
 * Turns phase and commercial scope records into the camelCase JSON the API returns. scope_json
 * either reports a scope's own terms as an override, or derives the pricing from the project's
 * type and bill-by, marked as inherited.
 */
#include "phases/phase_json.hpp"

#include "common/json_values.hpp"

namespace quillet::service::phases {

namespace {
std::string inherited_model(const std::string& project_type)
{
    // For example, "fixed" maps to fixed_fee and then completion invoicing, and "non_billable"
    // maps to non_billable and then none. Any other type maps to time_and_materials and then
    // actuals.
    if (project_type == "fixed")
        return "fixed_fee";
    if (project_type == "non_billable")
        return "non_billable";
    return "time_and_materials";
}

std::string inherited_invoicing(const std::string& model)
{
    if (model == "fixed_fee")
        return "completion";
    if (model == "time_and_materials")
        return "actuals";
    return "none";
}
} // namespace

nlohmann::json phase_json(const phase_record& phase)
{
    nlohmann::json out = {
        {"id", phase.id},
        {"name", phase.name},
        {"sortOrder", phase.sort_order},
        {"archivedAt", nullable(phase.archived_at)},
    };
    // Catalogue records carry no project, so projectId is left out of the JSON rather than sent as
    // null.
    if (phase.project_id)
        out["projectId"] = *phase.project_id;
    return out;
}

nlohmann::json scope_json(const scope_record& scope)
{
    const auto& terms = scope.terms;
    // effectiveFrom is null when the scope has no terms row at all.
    nlohmann::json out = {{"id", scope.id},
                          {"phaseId", scope.phase_id},
                          {"effectiveFrom", terms ? nlohmann::json(terms->effective_from) : nlohmann::json()}};
    // Inherited pricing always sends null fee and rate. It still reports the currency of terms
    // that say "inherit", and sends null currency when there are no terms.
    if (!terms || terms->pricing_model == "inherit") {
        const auto model = inherited_model(scope.project_type);
        out.update({{"pricingInheritance", "inherit"},
                    {"pricingModel", model},
                    {"billBy", scope.project_bill_by},
                    {"invoiceBy", inherited_invoicing(model)},
                    {"fixedFeeMinor", nullptr},
                    {"hourlyRateMinor", nullptr},
                    {"currency", terms ? nullable(terms->currency) : nlohmann::json()}});
        return out;
    }
    // An override copies the pricing model, bill-by and invoice-by from the terms unchanged. Null
    // fee, rate or currency stay null.
    out.update({{"pricingInheritance", "override"},
                {"pricingModel", terms->pricing_model},
                {"billBy", terms->bill_by},
                {"invoiceBy", terms->invoice_by},
                {"fixedFeeMinor", nullable(terms->fixed_fee_minor)},
                {"hourlyRateMinor", nullable(terms->hourly_rate_minor)},
                {"currency", nullable(terms->currency)}});
    return out;
}

} // namespace quillet::service::phases
