#include "time_entries/time_entry_seed.hpp"

#include "common/dates.hpp"
#include "http/api_error.hpp"
#include "seed/seed_context.hpp"
#include "time_entries/combination.hpp"
#include "time_entries/time_entry_repository.hpp"
#include "time_entries/time_entry_service.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillet::service::time_entries {

namespace {
// Work someone does in a usual week, by the names of the seeded records it is on.
struct usual_work {
    const char* project;
    const char* phase; // null: no phase
    const char* task;
    std::int64_t seconds;
    const char* notes;
};

constexpr usual_work usual_week[] = {
    {"Website redesign", "Discovery", "Design", 3 * 3600, "Wireframes for the new home page"},
    {"Mobile app", "Delivery", "Development", 4 * 3600 + 1800, "Sign-in screens"},
    {"Website redesign", "Delivery", "Development", 2 * 3600, "Checkout fixes"},
    {"Internal operations", nullptr, "Internal meetings", 3600, "Team planning"},
};

// What the demo studio's people work on, by the names of the seeded records, with notes that read
// like a day's work. People log only on what they may use, so each gets the lines that resolve.
struct studio_work {
    const char* project;
    const char* phase; // null: no phase
    const char* task;
    const char* notes[3];
};

constexpr studio_work studio_lines[] = {
    {"Website redesign",
     "Discovery",
     "Design",
     {"Wireframes for the new home page", "Stakeholder interview write-up", "Navigation card sort"}},
    {"Website redesign",
     "Delivery",
     "Development",
     {"Checkout fixes", "Accessibility pass on the contact forms", "Product listing filters"}},
    {"Mobile app",
     "Delivery",
     "Development",
     {"Sign-in screens", "Push notification settings", "Offline sync for saved items"}},
    {"Brand refresh",
     "Discovery",
     "Design",
     {"Moodboards for the brand workshop", "Logo sketches, round two", "Colour palette options"}},
    {"Data platform",
     "Delivery",
     "Development",
     {"Sales data ingest pipeline", "Nightly load retries", "Dashboard query tuning"}},
    {"Support retainer",
     "Support",
     "Development",
     {"Ticket triage and hotfixes", "Password reset bug", "Upgrade of the payment library"}},
    {"Gallery website",
     "Discovery",
     "Design",
     {"Exhibition page layouts", "Collection search concepts", "Review with the curators"}},
    {"Internal operations", nullptr, "Internal meetings", {"Team planning", "Studio stand-up", "One-to-one"}},
    {"Studio training",
     nullptr,
     "Internal meetings",
     {"Design systems workshop", "Pairing session", "Lunch and learn"}},
};

// How a working day splits between three pieces of work, in minutes; the days rotate through these.
constexpr std::int64_t day_shapes[][3] = {
    {210, 150, 90}, {180, 180, 60}, {240, 120, 75}, {150, 150, 120}, {270, 90, 60}, {195, 165, 45},
};

// The demo studio keeps six weeks of history, so its timesheets and approvals have past weeks.
constexpr std::size_t studio_weekdays = 30;

// The `count` weekdays before and including the day of `now`, newest first.
std::vector<day_number> recent_weekdays(const std::string& now, std::size_t count)
{
    const auto at = parse_iso8601(now);
    day_number day = at ? day_of(*at) : 0;
    std::vector<day_number> days;
    for (; days.size() < count; --day) {
        if (iso_weekday(day) <= 5)
            days.push_back(day);
    }
    return days;
}

std::optional<std::string> named_id(db::connection& conn, const std::string& org_id, const char* table,
                                    const char* name)
{
    std::optional<std::string> id;
    conn.query(std::string("SELECT id FROM ") + table + " WHERE org_id = ? AND name = ?", {org_id, std::string(name)},
               [&](const db::row& r) { id = r.text(0); });
    return id;
}

// The studio lines the person may record time on.
std::vector<std::pair<const studio_work*, combination>> usable_lines(seed::context& ctx, const seed::organisation& org,
                                                                     const auth::principal& person)
{
    std::vector<std::pair<const studio_work*, combination>> out;
    for (const auto& line : studio_lines) {
        const auto project = named_id(ctx.conn(), org.id, "projects", line.project);
        const auto task = named_id(ctx.conn(), org.id, "tasks", line.task);
        const auto phase = line.phase ? named_id(ctx.conn(), org.id, "phases", line.phase) : std::nullopt;
        if (!project || !task || (line.phase && !phase))
            continue;
        try {
            out.emplace_back(&line, resolve_combination(ctx.conn(), person, {*project, *task, phase, {}, {}}));
        } catch (const http::api_error&) {
            // Not assigned or not allocated: this person does not work on it.
        }
    }
    return out;
}

// Three entries each weekday, rotating through the person's lines so weeks differ.
void add_studio_history(seed::context& ctx, const seed::organisation& org, const seed::person& p,
                        std::size_t person_number)
{
    time_entry_repository repo(ctx.conn());
    const auth::principal person{p.id, org.id, p.role, ""};
    const auto lines = usable_lines(ctx, org, person);
    if (lines.empty())
        return;
    const auto days = recent_weekdays(ctx.now(), studio_weekdays);
    for (std::size_t d = 0; d < days.size(); ++d) {
        const auto& shape = day_shapes[(d + person_number) % std::size(day_shapes)];
        for (std::size_t n = 0; n < 3; ++n) {
            const auto pick = (d * 2 + n * 3 + person_number) % lines.size();
            const auto& [line, terms] = lines[pick];
            const auto* note = line->notes[(d + n) % 3];
            repo.insert(make_entry(person, terms, format_date(days[d]), shape[n] * 60, std::string(note), ctx.now()));
        }
    }
}
} // namespace

void add_seed_records(seed::context& ctx)
{
    time_entry_repository repo(ctx.conn());
    for (const auto& org : ctx.orgs()) {
        if (org.work == seed::client_work::studio) {
            for (std::size_t n = 0; n < org.people.size(); ++n) {
                if (!repo.has_entries(org.people[n].id))
                    add_studio_history(ctx, org, org.people[n], n);
            }
            continue;
        }
        if (org.weekdays_of_time == 0)
            continue;
        const auto days = recent_weekdays(ctx.now(), org.weekdays_of_time);
        for (const auto& p : org.people) {
            // Made only while the person has no time, so seeding again adds nothing.
            if (repo.has_entries(p.id))
                continue;
            const auth::principal person{p.id, org.id, p.role, ""};
            std::vector<combination> resolved;
            for (const auto& w : usual_week) {
                std::optional<std::string> phase;
                if (w.phase)
                    phase = ctx.id(org, "phases", w.phase);
                resolved.push_back(resolve_combination(
                    ctx.conn(), person,
                    {ctx.id(org, "projects", w.project), ctx.id(org, "tasks", w.task), phase, {}, {}}));
            }
            std::size_t next = 0;
            for (const auto day : days) {
                for (int n = 0; n < 2; ++n, ++next) {
                    const auto& w = usual_week[next % std::size(usual_week)];
                    const auto& c = resolved[next % std::size(usual_week)];
                    repo.insert(make_entry(person, c, format_date(day), w.seconds, std::string(w.notes), ctx.now()));
                }
            }
        }
    }
}

} // namespace quillet::service::time_entries
