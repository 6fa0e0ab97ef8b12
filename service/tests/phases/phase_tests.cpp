/*
 * Tests project phases and the shared phase catalog. The catalog is created, renamed, archived and
 * reordered through the API. Each project keeps its own ordered phase list, with names unique once
 * normalised. Project positions must stay dense from 0 to n−1 through every add, removal and
 * reorder. Reorders carry the order they were computed from and are refused once that order is
 * stale. The final test follows how pricing terms per phase take effect.
 */
#include "common/time.hpp"
#include "projects/phase_names.hpp"
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace quillet::service {
namespace {

using testing::demo_time;

// Adds helpers that pull names or ids out of a JSON list, read a project's phases as a manager,
// and check stored positions straight in the table.
class Phases : public demo_time {
protected:
    std::vector<std::string> names(const nlohmann::json& list)
    {
        std::vector<std::string> out;
        for (const auto& p : list)
            out.push_back(p["name"]);
        return out;
    }
    std::vector<std::string> ids(const nlohmann::json& list)
    {
        std::vector<std::string> out;
        for (const auto& p : list)
            out.push_back(p["id"]);
        return out;
    }
    nlohmann::json project_phases(const std::string& project)
    {
        return app.get("/api/projects/" + project + "/phases", manager).json();
    }
    // Positions of the project's phases as stored: 0 … n−1, once each.
    void expect_dense(const std::string& project)
    {
        std::vector<std::int64_t> positions;
        sql("SELECT sort_order FROM project_phases WHERE project_id = ? ORDER BY sort_order", {project},
            [&](const db::row& r) { positions.push_back(r.integer(0)); });
        // For example, stored positions 0, 2, 3 fail at index 1.
        for (std::size_t i = 0; i < positions.size(); ++i)
            EXPECT_EQ(positions[i], static_cast<std::int64_t>(i)) << project;
    }
};

TEST(PhaseNameKey, TrimsNormalisesAndLowerCases)
{
    struct example {
        std::string a, b;
        bool same;
    };
    const std::vector<example> examples = {
        {"Discovery", "  discovery\t", true},
        {"Discovery", "DISCOVERY", true},
        {"Discovery", "\xEF\xBC\xA4iscovery", true},    // fullwidth D
        {"Final", "\xEF\xAC\x81nal", true},             // the "fi" ligature
        {"Caf\xC3\xA9", "cafe\xCC\x81", true},          // é composed and decomposed
        {"Review", "\xE3\x80\x80review\xC2\xA0", true}, // ideographic and no-break spaces
        {"Caf\xC3\xA9", "Cafe", false},                 // accents matter
        {"Discovery", "Discovery 2", false},
    };
    for (const auto& e : examples) {
        // Only equality of keys is checked, not their form. Trimming, case, compatibility
        // characters, composition and Unicode spaces must not change the key, while accents and
        // extra words must.
        EXPECT_EQ(projects::phase_name_key(e.a) == projects::phase_name_key(e.b), e.same) << e.a << " / " << e.b;
    }
}

TEST_F(Phases, CatalogIsCreatedRenamedArchivedAndReorderedByManagers)
{
    const auto created = app.send_json("POST", "/api/phases", {{"name", "  Handover "}}, manager);
    ASSERT_EQ(created.status, 201) << created.body;
    const auto id = created.json()["id"].get<std::string>();
    // The name is stored trimmed.
    EXPECT_EQ(created.json()["name"], "Handover");

    struct refusal {
        std::string method, path;
        nlohmann::json body;
        std::string token;
        int status;
        std::string code;
    };
    // Each refusal is checked by status and by error code. A catalog reorder that lists only one
    // of the active phases is refused as `stale_order` rather than as a bad request.
    const std::vector<refusal> refusals = {
        {"POST", "/api/phases", {{"name", "Handover"}}, manager, 409, "phase_name_taken"},
        {"POST", "/api/phases", {{"name", "   "}}, manager, 400, "name_required"},
        {"POST", "/api/phases", {{"name", "Extra"}}, member, 403, "forbidden"},
        {"PATCH", "/api/phases/" + id, {{"name", "Discovery"}}, admin, 409, "phase_name_taken"},
        {"PATCH", "/api/phases/" + id, {{"name", "Renamed"}}, member, 403, "forbidden"},
        {"DELETE", "/api/phases/" + id, nullptr, member, 403, "forbidden"},
        {"POST", "/api/phases/reorder", {{"ids", {id}}}, manager, 409, "stale_order"},
    };
    for (const auto& r : refusals) {
        // A null body is sent as an empty string, since DELETE carries no body here.
        const auto reply = app.send(r.method, r.path, r.body.is_null() ? "" : r.body.dump(), r.token);
        EXPECT_EQ(reply.status, r.status) << r.method << " " << r.path << " " << reply.body;
        EXPECT_EQ(reply.json()["code"], r.code) << r.method << " " << r.path;
    }
    EXPECT_EQ(app.send_json("POST", "/api/phases", {{"name", ""}}, manager).json()["message"],
              "Phase name is required.");

    EXPECT_EQ(app.send_json("PATCH", "/api/phases/" + id, {{"name", "Hand-over"}}, admin).json()["name"], "Hand-over");
    // DELETE archives the catalog phase and reports when. It does not remove it.
    EXPECT_EQ(app.send("DELETE", "/api/phases/" + id, "", manager).json()["archivedAt"].is_string(), true);
    // The archived list holds the seeded archived phase and then the one just archived, in catalog
    // order.
    EXPECT_EQ(names(app.get("/api/phases/catalog?status=archived", member).json()),
              std::vector<std::string>({"Legacy maintenance", "Hand-over"}))
        << "in catalog order";
    auto active = app.get("/api/phases/catalog", member).json();
    for (const auto& p : active)
        EXPECT_NE(p["id"], id);

    // The page posts the active list in its new order; archived phases keep theirs after it.
    auto order = ids(active);
    // Reverses the full active list. After the reorder, positions must run 0, 1, 2, … in the new
    // order.
    std::reverse(order.begin(), order.end());
    const auto reordered = app.send_json("POST", "/api/phases/reorder", {{"ids", order}}, manager);
    ASSERT_EQ(reordered.status, 200) << reordered.body;
    EXPECT_EQ(ids(reordered.json()), order);
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(reordered.json()[i]["sortOrder"], static_cast<std::int64_t>(i));

    EXPECT_EQ(app.send("POST", "/api/phases/" + id + "/unarchive", "", manager).json()["archivedAt"], nullptr);
    // "all" counts the active phases reordered above plus the two that were archived. One of those
    // two has just been unarchived.
    EXPECT_EQ(app.get("/api/phases/catalog?status=all", member).json().size(), order.size() + 2);
    EXPECT_EQ(app.get("/api/phases/catalog?status=old", member).status, 400);
}

TEST_F(Phases, ProjectPhaseNamesAreUniqueOnceNormalised)
{
    const auto path = "/api/projects/" + website() + "/phases";
    // Each of these is "Discovery", which the website already has.
    for (const std::string name : {"discovery", " DISCOVERY ", "\xEF\xBC\xA4iscovery"}) {
        // Each attempt is refused with 409, and the message quotes the name as sent but trimmed.
        const auto reply = app.send_json("POST", path, {{"name", name}, {"sort_order", 0}}, manager);
        EXPECT_EQ(reply.status, 409) << name << " " << reply.body;
        EXPECT_EQ(reply.json()["message"],
                  "Phase names must be unique. “" + projects::trimmed(name) + "” is already in this project.");
    }
    // A catalog phase whose name only differs in case cannot join the project either.
    const auto lookalike = app.send_json("POST", "/api/phases", {{"name", "DISCOVERY"}}, manager).json();
    // A catalog phase named in different case cannot be added to the project either.
    EXPECT_EQ(app.send("POST", path + "/" + lookalike["id"].get<std::string>(), "", manager).status, 409);
    // Nor may a phase of the project be renamed onto another's name.
    const auto prototype = id_of("phases", "Prototype");
    // Renaming in the catalog checks every project the phase belongs to. Prototype is in the
    // website, which already has Delivery.
    EXPECT_EQ(app.send_json("PATCH", "/api/phases/" + prototype, {{"name", "delivery"}}, manager).status, 409);
    // The project's list is unchanged after the refusals.
    EXPECT_EQ(names(project_phases(website())),
              std::vector<std::string>({"Discovery", "Delivery", "Support", "Prototype", "Launch"}));

    // An accented name is another name.
    const auto accented = app.send_json("POST", path, {{"name", "Dïscovery"}, {"sort_order", 5}}, manager);
    EXPECT_EQ(accented.status, 201) << accented.body;
}

TEST_F(Phases, ProjectPhasesStayDenselyOrderedThroughAddsAndRemovals)
{
    const auto path = "/api/projects/" + mobile() + "/phases";
    // A new phase at position 0 goes first and joins the catalog.
    const auto created = app.send_json("POST", path, {{"name", "Kick-off"}, {"sort_order", 0}}, manager);
    ASSERT_EQ(created.status, 201) << created.body;
    EXPECT_EQ(created.json()["sortOrder"], 0);
    EXPECT_EQ(created.json()["projectId"], mobile());
    EXPECT_FALSE(id_of("phases", "Kick-off").empty());

    const auto build = id_of("phases", "Build");
    // Adding an existing catalog phase with no position appends it at the end.
    const auto added = app.send("POST", path + "/" + build, "", manager);
    ASSERT_EQ(added.status, 201) << added.body;
    EXPECT_EQ(names(project_phases(mobile())),
              std::vector<std::string>({"Kick-off", "Discovery", "Delivery", "Support", "Build"}));

    EXPECT_EQ(app.send("DELETE", path + "/" + delivery(), "", manager).status, 204);
    // Removing the same phase twice is refused as 404.
    EXPECT_EQ(app.send("DELETE", path + "/" + delivery(), "", manager).status, 404);
    const auto after = project_phases(mobile());
    EXPECT_EQ(names(after), std::vector<std::string>({"Kick-off", "Discovery", "Support", "Build"}));
    // After the removal, positions are renumbered with no gap, both in the reply and in the table.
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i]["sortOrder"], static_cast<std::int64_t>(i));
    expect_dense(mobile());
    // Time already recorded on the removed phase keeps it.
    EXPECT_GT(count("SELECT COUNT(*) FROM time_entries WHERE project_id = ? AND phase_id = ?", {mobile(), delivery()}),
              0);

    const auto legacy = id_of("phases", "Legacy maintenance");
    // An archived catalog phase cannot be added to a project.
    EXPECT_EQ(app.send("POST", path + "/" + legacy, "", manager).json()["code"], "phase_archived");
    EXPECT_EQ(app.send("POST", path + "/" + build, "", member).status, 403);
    EXPECT_EQ(app.send_json("POST", path, {{"name", "Extra"}}, member).status, 403);
    EXPECT_EQ(app.send("DELETE", path + "/" + build, "", member).status, 403);
}

TEST_F(Phases, AProjectHoldsAtMostOneHundredPhases)
{
    const auto path = "/api/projects/" + operations() + "/phases";
    auto current = project_phases(operations()).size();
    // Fills the project up to 100 phases, always appending at the current end.
    while (current < 100) {
        const auto reply =
            app.send_json("POST", path, {{"name", "Stage " + std::to_string(current)}, {"sort_order", current}}, admin);
        ASSERT_EQ(reply.status, 201) << reply.body;
        ++current;
    }
    // The 101st phase is refused, whether it is created new or added from the catalog.
    const auto refused = app.send_json("POST", path, {{"name", "One too many"}}, admin);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.json()["code"], "phase_limit_reached");
    EXPECT_EQ(app.send("POST", path + "/" + id_of("phases", "Build"), "", admin).status, 409);
    EXPECT_EQ(project_phases(operations()).size(), 100u);
    expect_dense(operations());
}

TEST_F(Phases, ReorderNeedsTheOrderItWasComputedFrom)
{
    const auto path = "/api/projects/" + website() + "/phases/reorder";
    const auto before = ids(project_phases(website()));
    auto moved = before;
    // Rotates left by one, so [a, b, c] becomes [b, c, a].
    std::rotate(moved.begin(), moved.begin() + 1, moved.end());

    const auto done = app.send_json("POST", path, {{"expected_ids", before}, {"ids", moved}}, manager);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(ids(done.json()), moved);
    expect_dense(website());

    // The same move again was computed from an order that no longer holds.
    const auto stale = app.send_json("POST", path, {{"expected_ids", before}, {"ids", moved}}, manager);
    // Sending the same request again fails, because `expected_ids` no longer matches the stored
    // order. The stored order stays as the first reorder left it.
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(stale.json()["code"], "stale_order");
    EXPECT_EQ(ids(project_phases(website())), moved);

    auto short_list = moved;
    short_list.pop_back();
    // An id list that misses a phase, or a request without `expected_ids`, is a bad request. A
    // member is forbidden.
    EXPECT_EQ(app.send_json("POST", path, {{"expected_ids", moved}, {"ids", short_list}}, manager).status, 400);
    EXPECT_EQ(app.send_json("POST", path, {{"ids", moved}}, manager).status, 400);
    EXPECT_EQ(app.send_json("POST", path, {{"expected_ids", moved}, {"ids", before}}, member).status, 403);
    EXPECT_EQ(ids(project_phases(website())), moved);
}

TEST_F(Phases, PickersSeeThePhasesOfTheProjectsTheCallerSees)
{
    const auto sam = user_id("member@demo.quillet.test");
    // Removes Sam's assignment to the mobile project. Its phases then vanish from pickers, and its
    // phase list reads as not found rather than forbidden.
    exec("DELETE FROM user_assignments WHERE project_id = ? AND user_id = ?", {mobile(), sam});
    for (const auto& p : app.get("/api/phases", member).json())
        EXPECT_NE(p["projectId"], mobile());
    EXPECT_EQ(app.get("/api/projects/" + mobile() + "/phases", member).status, 404);
    EXPECT_EQ(app.get("/api/projects/" + website() + "/phases", member).json().size(), 5u);
}

TEST_F(Phases, PhasePricingFollowsTheTermsInForce)
{
    const auto scopes_path = "/api/projects/" + website() + "/commercial-scopes";
    const auto scopes = app.get(scopes_path, manager).json();
    // One commercial scope per website phase. Discovery has its own fixed fee, while Delivery
    // inherits time and materials from the project.
    ASSERT_EQ(scopes.size(), 5u) << "one scope per phase of the website";
    nlohmann::json discovery_scope, delivery_scope;
    for (const auto& s : scopes) {
        if (s["phaseId"] == discovery())
            discovery_scope = s;
        if (s["phaseId"] == delivery())
            delivery_scope = s;
    }
    EXPECT_EQ(discovery_scope["pricingModel"], "fixed_fee");
    EXPECT_EQ(discovery_scope["fixedFeeMinor"], 800000);
    EXPECT_EQ(delivery_scope["pricingInheritance"], "inherit");
    EXPECT_EQ(delivery_scope["pricingModel"], "time_and_materials") << "the website is time and materials";

    const auto acme = id_of("clients", "Acme Pty Ltd");
    const auto terms_path = "/api/clients/" + acme + "/commercial-terms";
    // Advances the test clock by the given number of seconds and returns the new time. This gives
    // each terms post a strictly later effective time.
    const auto at = [&](int seconds_later) {
        app.time().advance(std::chrono::seconds(seconds_later));
        return to_iso8601(app.time().now());
    };
    nlohmann::json terms = {{"scopeId", delivery_scope["id"]},
                            {"effectiveFrom", at(1)},
                            {"currency", nullptr},
                            {"setupState", "active"},
                            {"pricingModel", "time_and_materials"},
                            {"billBy", "project"},
                            {"invoiceBy", "actuals"},
                            {"fixedFeeMinor", nullptr},
                            {"hourlyRateMinor", nullptr}};
    // Time-and-materials terms with a null hourly rate are refused with a message that names the
    // missing field.
    const auto missing_rate = app.send_json("POST", terms_path, terms, manager);
    EXPECT_EQ(missing_rate.status, 400);
    EXPECT_EQ(missing_rate.json()["message"], "Enter the hourly rate for this phase.");
    terms["hourlyRateMinor"] = 21000;
    EXPECT_EQ(app.send_json("POST", terms_path, terms, member).status, 403);
    const auto globex = id_of("clients", "Globex Corporation");
    // The client in the path must own the scope's project. Otherwise the reply is 404.
    EXPECT_EQ(app.send_json("POST", "/api/clients/" + globex + "/commercial-terms", terms, manager).status, 404)
        << "the scope belongs to another client's project";
    const auto saved = app.send_json("POST", terms_path, terms, manager);
    ASSERT_EQ(saved.status, 201) << saved.body;
    // Terms that set a pricing model mark the scope as `override`.
    EXPECT_EQ(saved.json()["pricingInheritance"], "override");
    EXPECT_EQ(saved.json()["hourlyRateMinor"], 21000);
    EXPECT_EQ(saved.json()["effectiveFrom"], terms["effectiveFrom"]);

    // Terms computed before these were saved take effect no later than them: someone else won.
    const auto stale = app.send_json("POST", terms_path, terms, manager);
    EXPECT_EQ(stale.status, 409);
    EXPECT_EQ(stale.json()["code"], "stale_terms");

    terms.update({{"effectiveFrom", at(1)},
                  {"pricingModel", "inherit"},
                  {"billBy", "inherit"},
                  {"invoiceBy", "inherit"},
                  {"hourlyRateMinor", nullptr}});
    // Terms of `inherit` on every field put the scope back to inheriting.
    ASSERT_EQ(app.send_json("POST", terms_path, terms, manager).status, 201);
    for (const auto& s : app.get(scopes_path, member).json()) {
        if (s["phaseId"] == delivery())
            EXPECT_EQ(s["pricingInheritance"], "inherit");
    }

    // A fee beyond 32 bits is kept whole.
    terms.update({{"effectiveFrom", at(1)},
                  {"pricingModel", "fixed_fee"},
                  {"billBy", "none"},
                  {"invoiceBy", "completion"},
                  {"fixedFeeMinor", 5'000'000'000}});
    // 5,000,000,000 is above 2^32 (4,294,967,296), so the fee must round-trip as a 64-bit value.
    const auto large = app.send_json("POST", terms_path, terms, manager);
    ASSERT_EQ(large.status, 201) << large.body;
    for (const auto& s : app.get(scopes_path, member).json()) {
        if (s["phaseId"] == delivery())
            EXPECT_EQ(s["fixedFeeMinor"], 5'000'000'000);
    }

    // A phase that joined the project gets its scope too.
    ASSERT_EQ(
        app.send("POST", "/api/projects/" + website() + "/phases/" + id_of("phases", "Build"), "", manager).status,
        201);
    // Adding Build to the website creates its scope, raising the count from five to six.
    EXPECT_EQ(app.get(scopes_path, manager).json().size(), 6u);
}

} // namespace
} // namespace quillet::service
