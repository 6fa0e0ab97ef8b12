/*
 * Turns approval records into the API's JSON shape, one at a time or as an array, and reads a
 * reviewer's note from an approve or reject body. Absent optional fields become JSON null, and the
 * note is length-capped by the reader and then trimmed.
 */
#include "approvals/approval_json.hpp"

#include "common/json_values.hpp"
#include "http/json_body.hpp"
#include "projects/phase_names.hpp"

namespace quillet::service::approvals {

namespace {
// A note long enough for any review, short enough to show under a week.
constexpr std::size_t max_note = 2000;
} // namespace

nlohmann::json approval_json(const approval_record& a)
{
    return {{"id", a.id},
            {"userId", a.user_id},
            {"weekStart", a.week_start},
            {"status", a.status},
            {"note", nullable(a.note)},
            {"submittedAt", a.submitted_at},
            {"reviewedAt", nullable(a.reviewed_at)}};
}

nlohmann::json approvals_json(const std::vector<approval_record>& approvals)
{
    auto out = nlohmann::json::array();
    for (const auto& a : approvals)
        out.push_back(approval_json(a));
    return out;
}

std::optional<std::string> decision_note(const nlohmann::json& body)
{
    const http::object_reader reader(body, {"note"});
    const auto note = reader.nullable_string("note", max_note).value;
    if (!note)
        return std::nullopt;
    // A note of only blanks trims to empty text rather than none; decide treats empty text as a
    // blank note.
    return projects::trimmed(*note);
}

} // namespace quillet::service::approvals
