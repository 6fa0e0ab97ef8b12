/*
 * Tests parse_version and version ordering. An ascending chain covers numeric, pre-release and
 * identifier precedence, build metadata and a "v" prefix must compare equal, and a list of
 * malformed texts must be refused.
 */
#include <gtest/gtest.h>

#include "self_heal/semver.hpp"

namespace quillet::self_heal {
namespace {

// A parse failure is recorded as a test failure, and a default 0.0.0 is returned so the
// comparisons can still run.
version v(std::string_view text)
{
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : version{};
}

TEST(Semver, OrdersByPrecedence)
{
    // Each is lower than the next.
    const std::vector<std::string> ascending = {
        "0.1.9",        "0.1.10",        "0.1.95",     "0.2.0-alpha", "0.2.0-alpha.1", "0.2.0-alpha.beta", "0.2.0-beta",
        "0.2.0-beta.2", "0.2.0-beta.11", "0.2.0-rc.1", "0.2.0",       "1.0.0",         "1.10.0",           "2.0.0",
    };
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    }
}

TEST(Semver, BuildMetadataAndPrefixDoNotMatter)
{
    EXPECT_EQ(v("1.2.3+build.5"), v("1.2.3"));
    EXPECT_EQ(v("v1.2.3"), v("1.2.3"));
}

TEST(Semver, RejectsWhatIsNotAVersion)
{
    // These cover a wrong part count, leading zeros, an empty or zero-led pre-release identifier,
    // empty build metadata, non-digits, a trailing space, a leading "-" and a number above the
    // uint64 range.
    for (const auto* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                             "1.2.3+", "a.b.c", "1.2.3 ", "-1.2.3", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(parse_version(text)) << text;
    }
}

} // namespace
} // namespace quillet::self_heal
