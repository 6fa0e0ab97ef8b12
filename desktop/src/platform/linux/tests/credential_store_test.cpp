/*
 * Runs set, get and remove on the store from make_secret_service_store, with entries keyed by
 * service and key. get returns a result that holds an optional value: a failed lookup is an error,
 * and a missing entry is an empty optional.
 */
#include <gtest/gtest.h>

#include "platform/linux/credential_store.hpp"

namespace quillet::auth {
namespace {

// Every test except one uses this service name, so they share its entries.
constexpr const char* service = "com.quillet.time";

TEST(SecretServiceStore, SetGetDeleteRoundTrip)
{
    auto store = make_secret_service_store();
    auto missing = store->get(service, "access_token");
    // A missing entry is not an error: the outer check passes and only the inner optional is
    // empty.
    ASSERT_TRUE(missing) << missing.error_text();
    EXPECT_FALSE(missing->has_value());

    ASSERT_TRUE(store->set(service, "access_token", "abc"));
    // value_or("") turns a missing value into an empty string, so the check fails instead of
    // reading an empty optional.
    EXPECT_EQ(store->get(service, "access_token")->value_or(""), "abc");

    // Setting a key that already exists replaces its value.
    ASSERT_TRUE(store->set(service, "access_token", "replaced"));
    EXPECT_EQ(store->get(service, "access_token")->value_or(""), "replaced");

    ASSERT_TRUE(store->remove(service, "access_token"));
    EXPECT_FALSE(store->get(service, "access_token")->has_value());
    EXPECT_TRUE(store->remove(service, "access_token")) << "removing a missing entry succeeds";
}

TEST(SecretServiceStore, KeysAreSeparateAndCaseSensitive)
{
    auto store = make_secret_service_store();
    ASSERT_TRUE(store->set(service, "refresh_token", "r"));
    ASSERT_TRUE(store->set(service, "Refresh_Token", "R"));
    // The same key under another service name is a separate entry.
    ASSERT_TRUE(store->set("another.app", "refresh_token", "other"));
    EXPECT_EQ(store->get(service, "refresh_token")->value_or(""), "r");
    EXPECT_EQ(store->get(service, "Refresh_Token")->value_or(""), "R");
    EXPECT_EQ(store->get("another.app", "refresh_token")->value_or(""), "other");
}

TEST(SecretServiceStore, NonAsciiValuesComeBackUnchanged)
{
    auto store = make_secret_service_store();
    // The value holds multi-byte sequences, and get must return exactly the same bytes.
    const std::string value = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91";
    ASSERT_TRUE(store->set(service, "access_token", value));
    EXPECT_EQ(store->get(service, "access_token")->value_or(""), value);
}

TEST(SecretServiceStore, RejectsWhatItCannotKeep)
{
    auto store = make_secret_service_store();
    // The length 3 keeps the NUL inside the string; a plain literal would end at it.
    EXPECT_EQ(store->set(service, "k", std::string("a\0b", 3)).error_text(),
              "the secret contains a NUL character, which the store cannot keep");
    // The exact wording is compared, so a change in the message fails the test.
    EXPECT_EQ(store->set(service, "k", "\xFF").error_text(), "Data is not UTF-8 encoded");
}

} // namespace
} // namespace quillet::auth
