/*
 * Tests the updater engine and update_service against a fake transport that answers from a map of
 * URLs. The fixture builds an engine for running version 0.1.95 on linux-x86_64 that trusts a
 * freshly generated key. publish writes a manifest and a package under fixed URLs. check reads
 * only the manifest, and download_and_install must verify the signature and its signed release
 * comment before installing. The tests cover version order, bad or mismatched signatures, feed
 * errors, chosen targets, progress reports and install failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "self_heal/minisign.hpp"
#include "self_heal/release_comment.hpp"
#include "self_heal/updater.hpp"

namespace quillet::self_heal {
namespace {

// Copies the characters into an owned byte vector, the form http_response bodies and the installed
// list hold.
std::vector<std::uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

// Serves canned answers per URL and remembers what it was asked to install.
class fake_transport final : public platform::updater_transport {
public:
    // Keyed by exact URL text; a URL with no entry fails like a name-resolution failure, which
    // lets a test remove the feed.
    std::map<std::string, result<platform::http_response>> answers;
    std::vector<std::vector<std::uint8_t>> installed;
    // Every URL asked for, in order, whether by fetch or download; a test clears it and compares
    // it to show which requests were made.
    std::vector<std::string> requested;
    // Set to an error to make install fail; a package is added to installed only while this is ok.
    status install_outcome = ok();

private:
    result<platform::http_response> answer(const std::string& url)
    {
        requested.push_back(url);
        auto it = answers.find(url);
        if (it == answers.end()) {
            return make_error("Could not resolve host");
        }
        // Returns a copy of the stored answer, so the same entry can serve repeated checks in a
        // loop.
        return it->second;
    }
    result<platform::http_response> fetch_impl(const std::string& url) override { return answer(url); }
    result<platform::http_response> download_impl(const std::string& url,
                                                  const platform::download_progress& progress) override
    {
        // The whole body is reported as one started length and a single chunk, with no chunk for
        // an empty body.
        auto response = answer(url);
        if (response) {
            if (progress.on_started) {
                progress.on_started(response->body.size());
            }
            if (progress.on_chunk && !response->body.empty()) {
                progress.on_chunk(response->body.size());
            }
        }
        return response;
    }
    status install_impl(std::span<const std::uint8_t> package) override
    {
        if (install_outcome) {
            installed.emplace_back(package.begin(), package.end());
        }
        return install_outcome;
    }
};

constexpr const char* endpoint = "https://time.quillet.app/downloads/updater.json";
constexpr const char* package_url = "https://time.quillet.app/downloads/quillet-time-0.2.0";
// 17 bytes long, the length that appears in the service's progress reports.
const std::string package = "new program bytes";

struct UpdaterTest : ::testing::Test {
    minisign::key_pair keys = minisign::generate_key_pair();
    fake_transport transport;
    // The key is given as base64 of the public key file, and 0.1.95 is the running version every
    // offer is compared against.
    updater engine{{endpoint, minisign::to_base64(keys.public_key_file), "0.1.95", "linux-x86_64"}, transport};

    // Returns the base64 signature file. By default the trusted comment claims 0.2.0 for
    // linux-x86_64, the release that publish usually offers.
    std::string signature_for(std::string_view data, const minisign::key_pair& with,
                              const std::string& comment = release_comment("0.2.0", "linux-x86_64"))
    {
        auto signature = minisign::sign(with.secret_key_file,
                                        {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, comment);
        EXPECT_TRUE(signature);
        return minisign::to_base64(*signature);
    }

    // extra is spliced in just before "platforms", so a non-empty value must end with a comma; the
    // manifest offers only a linux-x86_64 build at package_url.
    void publish(std::string_view version, const std::string& signature, std::string_view extra = "")
    {
        const std::string manifest = std::string(R"({"version":")") + std::string(version) +
                                     R"(","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z",)" + std::string(extra) +
                                     R"("platforms":{"linux-x86_64":{"url":")" + package_url + R"(","signature":")" +
                                     signature + R"("}}})";
        // insert_or_assign lets a later publish in a loop replace the previous offer.
        transport.answers.insert_or_assign(endpoint, platform::http_response{200, bytes(manifest)});
        transport.answers.insert_or_assign(package_url, platform::http_response{200, bytes(package)});
    }
};

TEST_F(UpdaterTest, InstallsANewerSignedRelease)
{
    // The signed comment matches the offer, so check reports the feed's notes and version and the
    // package bytes are installed unchanged.
    publish("0.2.0", signature_for(package, keys));
    auto found = engine.check();
    ASSERT_TRUE(found) << found.error_text();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version, "0.2.0");
    EXPECT_EQ((*found)->body, "Fixes");
    EXPECT_EQ((*found)->date, "2026-12-01T10:00:00Z");
    ASSERT_TRUE(engine.download_and_install(**found));
    ASSERT_EQ(transport.installed.size(), 1u);
    EXPECT_EQ(transport.installed[0], bytes(package));
}

TEST_F(UpdaterTest, SameOrLowerVersionOffersNothing)
{
    // Equal, lower, and a pre-release of the running version; 0.1.95-rc.1 ranks below 0.1.95, so
    // it offers nothing either.
    for (const auto* version : {"0.1.95", "0.1.9", "0.1.95-rc.1", "0.0.1"}) {
        publish(version, signature_for(package, keys));
        auto found = engine.check();
        ASSERT_TRUE(found) << version;
        EXPECT_FALSE(found->has_value()) << version;
    }
    EXPECT_TRUE(transport.installed.empty());
}

TEST_F(UpdaterTest, BadSignaturesInstallNothing)
{
    const auto stranger = minisign::generate_key_pair();
    // All three still pass check, since check does not look at the signature; each must fail only
    // in download_and_install with its own complaint.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {signature_for(package, stranger), "signed with another key"},
        {signature_for("something else", keys), "does not match the downloaded file"},
        {"not a signature", "not in minisign format"},
    };
    for (const auto& [signature, complaint] : cases) {
        publish("0.2.0", signature);
        auto found = engine.check();
        ASSERT_TRUE(found && found->has_value());
        auto outcome = engine.download_and_install(**found);
        ASSERT_FALSE(outcome);
        EXPECT_NE(outcome.error_text().find(complaint), std::string::npos) << outcome.error_text();
    }
    EXPECT_TRUE(transport.installed.empty());
}

// The feed is not signed, so only the signed comment can say which release a package is:
// a genuine older package offered as a new version, or another platform's package, is
// refused before it is even downloaded.
TEST_F(UpdaterTest, SignatureMustNameTheOfferedNewerRelease)
{
    // Covers missing fields, a signed version not newer than the running one, a version or target
    // other than the offer's, a repeated field and an invalid version, each with its exact
    // message.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"t", "the update signature's trusted comment does not name a version and target"},
        {"version:0.2.0", "the update signature's trusted comment does not name a version and target"},
        {"version:0.1.95 target:linux-x86_64",
         "the signed update is version 0.1.95, which is not newer than the running version 0.1.95"},
        {"version:0.1.0 target:linux-x86_64",
         "the signed update is version 0.1.0, which is not newer than the running version 0.1.95"},
        {"version:0.3.0 target:linux-x86_64",
         "the update is signed as version 0.3.0 for linux-x86_64, but the feed offers version 0.2.0 for linux-x86_64"},
        {"version:0.2.0 target:windows-x86_64", "the update is signed as version 0.2.0 for windows-x86_64, but the "
                                                "feed offers version 0.2.0 for linux-x86_64"},
        {"version:0.2.0 target:linux-x86_64 version:0.1.0",
         "the update signature's trusted comment names its version twice"},
        {"version:soon target:linux-x86_64",
         "the update signature's trusted comment has an invalid version: not a semantic version: \"soon\""},
    };
    for (const auto& [comment, complaint] : cases) {
        SCOPED_TRACE(comment);
        transport.requested.clear();
        publish("0.2.0", signature_for(package, keys, comment));
        auto found = engine.check();
        ASSERT_TRUE(found && found->has_value());
        EXPECT_EQ(engine.download_and_install(**found).error_text(), complaint);
        // requested was cleared at the top of the iteration, so this shows that only the manifest
        // was asked for.
        EXPECT_EQ(transport.requested, std::vector<std::string>{endpoint});
    }
    EXPECT_TRUE(transport.installed.empty());

    // Other fields may follow, in either order, separated by spaces or tabs.
    publish("v0.2.0", signature_for(package, keys, "target:linux-x86_64\tversion:0.2.0 timestamp:1765800000"));
    auto found = engine.check();
    ASSERT_TRUE(found && found->has_value());
    EXPECT_TRUE(engine.download_and_install(**found));
    EXPECT_EQ(transport.installed.size(), 1u);
}

// Rewriting the comment to match the offer breaks the signature over it.
TEST_F(UpdaterTest, AlteredTrustedCommentIsRefused)
{
    // Signs a genuine comment for 0.1.0, then edits the decoded file to claim 0.2.0 so it agrees
    // with the offer; the trailing space keeps the match on the version field.
    auto file = minisign::from_base64(signature_for(package, keys, release_comment("0.1.0", "linux-x86_64")));
    ASSERT_TRUE(file);
    const std::string old_comment = "version:0.1.0 ";
    const auto at = file->find(old_comment);
    ASSERT_NE(at, std::string::npos);
    file->replace(at, old_comment.size(), "version:0.2.0 ");
    publish("0.2.0", minisign::to_base64(*file));
    auto found = engine.check();
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ(engine.download_and_install(**found).error_text(),
              "the update signature's trusted comment has been altered");
    EXPECT_TRUE(transport.installed.empty());
}

// A build chosen by the caller must be signed for that target.
TEST_F(UpdaterTest, ChosenTargetMustBeTheSignedOne)
{
    // The feed offers only a windows-x86_64 build, while the default signed comment names
    // linux-x86_64.
    const std::string manifest = std::string(R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":")") +
                                 package_url + R"(","signature":")" + signature_for(package, keys) + R"("}}})";
    transport.answers.insert_or_assign(endpoint, platform::http_response{200, bytes(manifest)});
    transport.answers.insert_or_assign(package_url, platform::http_response{200, bytes(package)});
    auto found = engine.check(std::string("windows-x86_64"));
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ(engine.download_and_install(**found).error_text(),
              "the update is signed as version 0.2.0 for linux-x86_64, but the feed offers version 0.2.0 for "
              "windows-x86_64");
    EXPECT_TRUE(transport.installed.empty());
}

TEST_F(UpdaterTest, TruncatedDownloadInstallsNothing)
{
    publish("0.2.0", signature_for(package, keys));
    // Replaces the package answer after publish with its first 5 bytes, so the signature over the
    // full package no longer matches.
    transport.answers.insert_or_assign(package_url, platform::http_response{200, bytes(package.substr(0, 5))});
    auto found = engine.check();
    ASSERT_TRUE(found && found->has_value());
    EXPECT_FALSE(engine.download_and_install(**found));
    EXPECT_TRUE(transport.installed.empty());
}

TEST_F(UpdaterTest, FeedProblemsAreErrors)
{
    // Each manifest fails at a different check: not JSON, no version, an invalid version, no
    // platforms, no build for the engine's target, and a build missing its signature.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "the update feed's manifest is not a JSON object"},
        {R"({"notes":"x"})", "the update feed's manifest has no version"},
        {R"({"version":"soon"})",
         "the update feed's manifest has an invalid version: not a semantic version: \"soon\""},
        {R"({"version":"0.2.0"})", "the update feed's manifest has no platforms"},
        {R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
         "the update feed has no build for linux-x86_64"},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u"}}})",
         "the update feed's build for linux-x86_64 lacks a url or signature"},
    };
    for (const auto& [manifest, message] : cases) {
        transport.answers.insert_or_assign(endpoint, platform::http_response{200, bytes(manifest)});
        auto found = engine.check();
        ASSERT_FALSE(found) << manifest;
        EXPECT_EQ(found.error_text(), message);
    }

    // A 500 is an error, but a 204 means no update and no error; without an entry the fake's
    // resolve error text is passed through unchanged.
    transport.answers.insert_or_assign(endpoint, platform::http_response{500, {}});
    EXPECT_EQ(engine.check().error_text(), "the update feed answered with HTTP status 500");
    transport.answers.insert_or_assign(endpoint, platform::http_response{204, {}});
    EXPECT_FALSE(engine.check()->has_value());
    transport.answers.erase(endpoint);
    EXPECT_EQ(engine.check().error_text(), "Could not resolve host");
}

TEST_F(UpdaterTest, TargetCanBeChosen)
{
    publish("0.2.0", signature_for(package, keys));
    // A chosen target with no build is an error, not "no update".
    EXPECT_EQ(engine.check(std::string("windows-x86_64")).error_text(),
              "the update feed has no build for windows-x86_64");
}

TEST_F(UpdaterTest, ServiceReportsTheUpdateAndItsProgress)
{
    update_service service(engine);
    std::vector<std::string> reports;
    // Each progress event is a JSON object dumped to text so the whole sequence can be compared.
    auto report = [&](const json& progress) { reports.push_back(progress.dump()); };

    publish("0.1.0", signature_for(package, keys));
    EXPECT_FALSE(service.check(std::nullopt)->has_value());
    // After a check that found nothing newer, the service reports that no update is available
    // instead of downloading.
    EXPECT_EQ(service.download_and_install(report).error_text(), "no update available");

    publish("0.2.0", signature_for(package, keys));
    auto found = service.check(std::nullopt);
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ((*found)->version, "0.2.0");
    EXPECT_EQ((*found)->date, "2026-12-01T10:00:00Z");
    EXPECT_EQ((*found)->body, "Fixes");
    auto installed = service.download_and_install(report);
    ASSERT_TRUE(installed) << installed.error_text();
    // One started event with the 17-byte length, one progress event for the single chunk, then
    // finished.
    EXPECT_EQ(reports,
              (std::vector<std::string>{R"({"event":"started","contentLength":17})",
                                        R"({"event":"progress","chunkLength":17})", R"({"event":"finished"})"}));
    EXPECT_EQ(transport.installed.size(), 1u);
}

TEST_F(UpdaterTest, ServiceFailureSendsNoFinishedReport)
{
    update_service service(engine);
    std::vector<std::string> reports;
    // The package is signed over other bytes, so installing must fail and no finished event may
    // appear.
    publish("0.2.0", signature_for("other bytes", keys));
    EXPECT_FALSE(service.download_and_install([&](const json& progress) { reports.push_back(progress.dump()); }));
    EXPECT_TRUE(std::none_of(reports.begin(), reports.end(),
                             [](const std::string& r) { return r.find("finished") != std::string::npos; }));
    EXPECT_TRUE(transport.installed.empty());
}

TEST_F(UpdaterTest, WatchdogHooksFindAndInstall)
{
    update_service service(engine);
    publish("0.1.95", signature_for(package, keys));
    EXPECT_FALSE(service.find_version()->has_value());
    publish("0.2.0", signature_for(package, keys));
    // find_version gives the newer version's text, or nothing when the offer is not newer, and
    // install_found then installs it.
    EXPECT_EQ(service.find_version()->value_or(""), "0.2.0");
    ASSERT_TRUE(service.install_found());
    EXPECT_EQ(transport.installed.size(), 1u);
}

TEST_F(UpdaterTest, FailedInstallIsReported)
{
    publish("0.2.0", signature_for(package, keys));
    // The install error text must reach the caller unchanged, and no package is recorded.
    transport.install_outcome = make_error("Permission denied");
    auto found = engine.check();
    EXPECT_EQ(engine.download_and_install(**found).error_text(), "Permission denied");
}

} // namespace
} // namespace quillet::self_heal
