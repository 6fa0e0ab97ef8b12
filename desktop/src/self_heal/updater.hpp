#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <functional>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/shell_services.hpp"
#include "platform/updater_transport.hpp"
#include "self_heal/semver.hpp"

namespace quillet::self_heal {

inline constexpr std::string_view manifest_path = "/downloads/updater.json";

// A newer release offered by the update feed for this platform.
struct available_update {
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    std::string url;
    std::string signature;
    // The platform key the build was found under, which the signature must name too.
    std::string target;
};

// Reads the feed's manifest: { version, notes?, pub_date?, platforms: { <target>: { url,
// signature } } }. Nothing when its version is not newer than `current`; an error when it
// is newer but malformed or has no build for `target`.
result<std::optional<available_update>> read_manifest(std::string_view text, const version& current,
                                                      std::string_view target);

struct updater_config {
    // The manifest's URL: the service's origin followed by manifest_path.
    std::string endpoint;
    // The minisign public key the shell is built with (base64 of the key file).
    std::string public_key;
    std::string current_version;
    // The platform key looked up in the manifest, e.g. "linux-x86_64".
    std::string target;
};

// Finds, verifies and installs updates. Only a package whose minisign signature checks
// out against the configured key, and whose signed trusted comment names the version and
// target on offer with a version newer than the running one, is handed to the installer.
class updater {
public:
    updater(updater_config config, platform::updater_transport& transport);

    result<std::optional<available_update>> check(const std::optional<std::string>& target = std::nullopt);
    status download_and_install(const available_update& update, const platform::download_progress& progress = {});

private:
    status check_signed_release(std::string_view comment, const available_update& update) const;

    updater_config m_config;
    platform::updater_transport& m_transport;
};

// The facility operations "updater:check" and "updater:download_and_install" of the bridge.
class update_service final : public updater_service {
public:
    explicit update_service(updater& engine);

    result<std::optional<update_info>> check(const std::optional<std::string>& target) override;
    // Installs the update the last check found (checking first if there was none). The
    // report receives {"event":"started","contentLength":n|null}, then
    // {"event":"progress","chunkLength":n} per chunk, then {"event":"finished"}.
    status download_and_install(const std::function<void(const json& progress)>& report) override;

    // For the watchdog: the version on offer, or nothing.
    result<std::optional<std::string>> find_version();
    status install_found();

private:
    updater& m_engine;
    std::mutex m_mutex;
    std::optional<available_update> m_found;
};

} // namespace quillet::self_heal
