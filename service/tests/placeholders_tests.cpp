/*
 * Checks how SQL placeholders are numbered and how the driver binds positional values. The first
 * test runs each bare-question-mark statement through number_placeholders in both numbered styles.
 * Marks inside quoted strings, quoted identifiers, line comments and block comments must stay as
 * written. The second test runs statements on an in-memory connection and expects database_error
 * when the number of values differs from the number of marks.
 */
#include "db/database.hpp"
#include "db/placeholders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::service::db {
namespace {

TEST(Placeholders, AreNumberedInTheEnginesStyleOutsideQuotesAndComments)
{
    struct numbering {
        const char* sql;
        const char* question;
        const char* dollar;
    };
    // Each row gives the input, its question-numbered form and its dollar-numbered form. In the
    // unclosed-quote row the text after the open quote is left as it is, so the mark inside is
    // never numbered.
    const std::vector<numbering> cases = {
        {"SELECT 1", "SELECT 1", "SELECT 1"},
        {"SELECT a FROM t WHERE b = ? AND c IN (?, ?)", "SELECT a FROM t WHERE b = ?1 AND c IN (?2, ?3)",
         "SELECT a FROM t WHERE b = $1 AND c IN ($2, $3)"},
        {"UPDATE t SET n = 'why?' WHERE id = ?", "UPDATE t SET n = 'why?' WHERE id = ?1",
         "UPDATE t SET n = 'why?' WHERE id = $1"},
        {"SELECT 'it''s ?', ? FROM t", "SELECT 'it''s ?', ?1 FROM t", "SELECT 'it''s ?', $1 FROM t"},
        {"SELECT \"odd?name\" FROM t WHERE x = ?", "SELECT \"odd?name\" FROM t WHERE x = ?1",
         "SELECT \"odd?name\" FROM t WHERE x = $1"},
        {"SELECT ? -- a ? here\n, ?", "SELECT ?1 -- a ? here\n, ?2", "SELECT $1 -- a ? here\n, $2"},
        {"SELECT /* ? */ ?", "SELECT /* ? */ ?1", "SELECT /* ? */ $1"},
        {"SELECT 'unclosed ?", "SELECT 'unclosed ?", "SELECT 'unclosed ?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number_placeholders(c.sql, placeholder_style::question_numbered), c.question) << c.sql;
        EXPECT_EQ(number_placeholders(c.sql, placeholder_style::dollar_numbered), c.dollar) << c.sql;
    }
}

TEST(Placeholders, TheDriverBindsThemInOrderAndRefusesAMissingOrExtraValue)
{
    connection conn(":memory:");
    std::string seen;
    conn.query("SELECT ? || '?' || ? || ?", {std::string("a"), std::string("b"), std::string("c")},
               [&](const row& r) { seen = r.text(0); });
    // The quoted '?' stays literal, so the three values fill the three bare marks in order: a,
    // then b, then c.
    EXPECT_EQ(seen, "a?bc");
    EXPECT_THROW(conn.execute("SELECT ?, ?", {std::int64_t{1}}), database_error);
    EXPECT_THROW(conn.execute("SELECT ?", {std::int64_t{1}, std::int64_t{2}}), database_error);
}

} // namespace
} // namespace quillet::service::db
