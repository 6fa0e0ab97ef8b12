/*
 * Checks how sign-in callbacks are pulled out of deep-link URLs, JSON payloads of URLs and
 * loopback request targets, how they are written back as event payloads, and how invalid UTF-8 is
 * repaired. Each table pairs an input with the exact result expected, and every failure message
 * names its input so a failing row can be found.
 */
#include <gtest/gtest.h>

#include "auth_deeplink/auth_callback.hpp"
#include "testing/event_sinks.hpp"

namespace quillet::auth {
namespace {

// Shorthand for an absent code or error in the expected callbacks.
const std::optional<std::string> none;

struct url_case {
    std::string url;
    std::optional<auth_callback> expected;
};

TEST(DeepLink, CallbackFromUrl)
{
    // The rows show the rules: the first value of a repeated key wins, names are percent-decoded
    // too, '+' becomes a space, a bare key gives an empty value, any '=' after the first stays in
    // the value, and text after '#' is ignored; a query with neither code nor error gives no
    // callback.
    const std::vector<url_case> cases = {
        {"quillettime://auth/callback?code=a%2Bb&state=x", auth_callback{"a+b", none}},
        {"quillettime://auth?error=access_denied", auth_callback{none, "access_denied"}},
        {"quillettime://", std::nullopt},
        {"quillettime://auth?state=x&codes=1", std::nullopt},
        {"quillettime://auth?code=one&code=two&error=e1&error=e2", auth_callback{"one", "e1"}},
        {"quillettime://auth?code=hello+world", auth_callback{"hello world", none}},
        {"quillettime://auth?code", auth_callback{"", none}},
        {"quillettime://auth?&&code=x&&", auth_callback{"x", none}},
        {"quillettime://auth?code=a=b", auth_callback{"a=b", none}},
        {"quillettime://auth?c%6Fde=named", auth_callback{"named", none}},
        {"quillettime://auth?code=x#error=frag", auth_callback{"x", none}},
        // Broken escapes stay as they are; bytes that are not UTF-8 become U+FFFD.
        {"quillettime://auth?code=50%25%zz%4", auth_callback{"50%%zz%4", none}},
        {"quillettime://auth?code=%FFok", auth_callback{"\xEF\xBF\xBDok", none}},
        {"quillettime://auth?code=%C3%A9t%C3%A9", auth_callback{"\xC3\xA9t\xC3\xA9", none}},
        // The scheme, host and path are not examined.
        {"https://example.test/else?code=z", auth_callback{"z", none}},
        {"  quillettime://auth?code=trimmed\n", auth_callback{"trimmed", none}},
        // Not a URL at all.
        {"no scheme?code=1", std::nullopt},
        {"?code=1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(callback_from_url(c.url), c.expected) << c.url;
    }
}

TEST(DeepLink, PayloadYieldsOneCallbackPerUrl)
{
    // Only string elements that yield a callback are kept: the number 7 and the URL with neither
    // key are skipped, and anything but a complete JSON array gives nothing.
    const auto found =
        callbacks_from_payload(R"(["quillettime://a?code=1", "quillettime://b", 7, "quillettime://c?error=no"])");
    EXPECT_EQ(found, (std::vector<auth_callback>{{"1", none}, {none, "no"}}));

    for (const auto* broken :
         {"", "not json", "{\"url\":\"quillettime://a?code=1\"}", "[\"x\"", "\"quillettime://a?code=1\""}) {
        EXPECT_TRUE(callbacks_from_payload(broken).empty()) << broken;
    }
}

TEST(DeepLink, PayloadKeepsKeyOrderAndNulls)
{
    // Both keys are written, code before error, with null for an absent one; the ordered json type
    // keeps that order.
    EXPECT_EQ(to_payload({"a+b", none}).dump(), R"({"code":"a+b","error":null})");
    EXPECT_EQ(to_payload({none, "denied"}).dump(), R"({"code":null,"error":"denied"})");
}

TEST(DeepLink, ForwardingEmitsOnlyForCallbacks)
{
    quillet::testing::recording_sink sink;
    // The URL with neither key and the broken payload emit nothing, so exactly two events are
    // expected.
    forward_deep_links({"quillettime://x?code=1", "quillettime://y", "quillettime://z?error=e"}, sink);
    forward_deep_link_payload("[broken", sink);
    const auto events = sink.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "native-auth-callback");
    EXPECT_EQ(events[0].second.dump(), R"({"code":"1","error":null})");
    EXPECT_EQ(events[1].second.dump(), R"({"code":null,"error":"e"})");
}

TEST(LoopbackTarget, ValuesAreTakenAsReceived)
{
    // Unlike deep links, values here are neither percent-decoded nor turned from '+' into spaces,
    // a bare key counts as absent while an empty value counts, and a second '?' stays inside the
    // first value, so no code is found there.
    const std::vector<std::pair<std::string, std::optional<auth_callback>>> cases = {
        {"/callback?code=a%2Bb", auth_callback{"a%2Bb", none}},
        {"/callback?error=access+denied&code=c", auth_callback{"c", "access+denied"}},
        {"/favicon.ico", std::nullopt},
        {"/?code", std::nullopt},
        {"/?state=1&code=&error", auth_callback{"", none}},
        {"/cb?x=1?code=2", std::nullopt},
        {"/cb?a=1&code=first&code=second", auth_callback{"first", none}},
        {"/cb?code=\xFF", auth_callback{"\xEF\xBF\xBD", none}},
    };
    for (const auto& [target, expected] : cases) {
        EXPECT_EQ(callback_from_request_target(target), expected) << target;
    }
}

TEST(Utf8, InvalidSequencesAreReplaced)
{
    // Each byte of an invalid sequence becomes its own U+FFFD: two for the overlong form, three
    // for the surrogate, four for the value above U+10FFFF, and one per byte of the truncated
    // tail.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [input, output] : cases) {
        EXPECT_EQ(to_valid_utf8(input), output);
    }
}

} // namespace
} // namespace quillet::auth
