/*
 * Turns the update feed's JSON manifest into an offer, checks a downloaded package against a
 * minisign signature and its trusted comment, and hands it to the platform transport to install.
 * updater::check fetches the manifest through the transport and passes it to read_manifest.
 * updater::download_and_install refuses a bad key, signature or mismatched trusted comment before
 * downloading, then verifies the bytes before installing. update_service sits on top: its check
 * stores what it found under a mutex, and its download_and_install reuses that stored offer,
 * checking again only when there is none, while relaying progress as JSON events.
 */
#include "self_heal/updater.hpp"

#include <nlohmann/json.hpp>

#include "self_heal/minisign.hpp"
#include "self_heal/release_comment.hpp"

namespace quillet::self_heal {

namespace {

// Yields nothing for a missing key and also for a key holding any non-string value, so callers
// treat both cases the same.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Any 2xx counts as success; check() handles 204 separately before asking this.
bool is_success(int status_code)
{
    return status_code >= 200 && status_code < 300;
}

} // namespace

result<std::optional<available_update>> read_manifest(std::string_view text, const version& current,
                                                      std::string_view target)
{
    // Parses with no callback and exceptions turned off, so malformed text yields a discarded
    // value, which is tested next.
    const auto manifest = nlohmann::json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) {
        return make_error("the update feed's manifest is not a JSON object");
    }
    const auto version_text = optional_text(manifest, "version");
    if (!version_text) {
        return make_error("the update feed's manifest has no version");
    }
    auto offered = parse_version(*version_text);
    if (!offered) {
        return make_error("the update feed's manifest has an invalid version: " + offered.error_text());
    }
    // An equal or older version means no update rather than an error, and it is decided before
    // platforms is read, so an old manifest lacking this target's build is not a failure.
    if (*offered <= current) {
        return std::optional<available_update>{};
    }
    const auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object()) {
        return make_error("the update feed's manifest has no platforms");
    }
    // The target is an exact key, e.g. target "linux-x86_64" needs platforms["linux-x86_64"] to be
    // an object.
    const auto build = platforms->find(std::string(target));
    if (build == platforms->end() || !build->is_object()) {
        return make_error("the update feed has no build for " + std::string(target));
    }
    auto url = optional_text(*build, "url");
    auto signature = optional_text(*build, "signature");
    // Empty strings count as missing, so an entry with an empty url is refused rather than
    // downloaded.
    if (!url || url->empty() || !signature || signature->empty()) {
        return make_error("the update feed's build for " + std::string(target) + " lacks a url or signature");
    }
    available_update update;
    // Drops one leading 'v', so "v0.2.0" is stored as "0.2.0", the text reported to callers and
    // parsed again by check_signed_release.
    update.version = version_text->starts_with('v') ? version_text->substr(1) : *version_text;
    update.date = optional_text(manifest, "pub_date");
    update.body = optional_text(manifest, "notes");
    update.url = std::move(*url);
    update.signature = std::move(*signature);
    update.target = std::string(target);
    return std::optional<available_update>(std::move(update));
}

// Binds the unsigned feed entry to the signed comment: the signed version must be newer than the
// running one and equal the offered version, and the signed target must equal the feed's target;
// e.g. a package signed as 0.2.0 cannot be offered by the feed as 0.3.0.
status updater::check_signed_release(std::string_view comment, const available_update& update) const
{
    auto release = read_release_comment(comment);
    if (!release) {
        return release.failure();
    }
    auto current = parse_version(m_config.current_version);
    if (!current) {
        return current.failure();
    }
    auto signed_version = parse_version(release->version);
    if (!(*signed_version > *current)) {
        return make_error("the signed update is version " + release->version +
                          ", which is not newer than the running version " + m_config.current_version);
    }
    auto offered = parse_version(update.version);
    // Versions are compared as parsed values, targets as exact strings.
    if (!offered || *signed_version != *offered || release->target != update.target) {
        return make_error("the update is signed as version " + release->version + " for " + release->target +
                          ", but the feed offers version " + update.version + " for " + update.target);
    }
    return ok();
}

updater::updater(updater_config config, platform::updater_transport& transport)
    : m_config(std::move(config)), m_transport(transport)
{
}

// The running version is parsed first, so a bad configured version fails before any network
// request.
result<std::optional<available_update>> updater::check(const std::optional<std::string>& target)
{
    auto current = parse_version(m_config.current_version);
    if (!current) {
        return current.failure();
    }
    auto response = m_transport.fetch(m_config.endpoint);
    if (!response) {
        return response.failure();
    }
    // 204 No Content is read as no update on offer, and is tested before the general 2xx check.
    if (response->status_code == 204) {
        return std::optional<available_update>{};
    }
    if (!is_success(response->status_code)) {
        return make_error("the update feed answered with HTTP status " + std::to_string(response->status_code));
    }
    // Views the response bytes as text without copying; response outlives the read_manifest call
    // that uses the view.
    const std::string_view text(reinterpret_cast<const char*>(response->body.data()), response->body.size());
    // An explicit target overrides the configured one for this check only.
    return read_manifest(text, *current, target.value_or(m_config.target));
}

status updater::download_and_install(const available_update& update, const platform::download_progress& progress)
{
    // A bad key fails before anything is downloaded.
    auto key = minisign::parse_public_key(m_config.public_key);
    if (!key) {
        return make_error("the configured update public key is not valid");
    }
    auto signature = minisign::parse_signature(update.signature);
    if (!signature) {
        return signature.failure();
    }
    // The manifest is not signed; the trusted comment is. Refusing a mismatch before the
    // download is safe, and the comment itself is proven by verify() below.
    if (auto bound = check_signed_release(signature->trusted_comment, update); !bound) {
        return bound;
    }
    // Reached only after the key, the signature and the trusted comment have all passed; the
    // progress callbacks are handed to the transport.
    auto response = m_transport.download(update.url, progress);
    if (!response) {
        return response.failure();
    }
    if (!is_success(response->status_code)) {
        return make_error("the update download answered with HTTP status " + std::to_string(response->status_code));
    }
    // Verification covers the whole downloaded body, so only bytes matching the signature reach
    // install.
    if (auto verified = minisign::verify(*key, *signature, response->body); !verified) {
        return verified;
    }
    return m_transport.install(response->body);
}

update_service::update_service(updater& engine) : m_engine(engine)
{
}

// An error leaves m_found unchanged; a successful check replaces it, even with nothing, so a later
// install uses the most recent answer.
result<std::optional<update_info>> update_service::check(const std::optional<std::string>& target)
{
    auto found = m_engine.check(target);
    if (!found) {
        return found.failure();
    }
    // m_found is also read by download_and_install under this same mutex.
    std::lock_guard lock(m_mutex);
    m_found = *found;
    if (!m_found) {
        return std::optional<update_info>{};
    }
    return std::optional<update_info>(update_info{m_found->version, m_found->date, m_found->body});
}

// Checks with the configured target and reduces the offer to its version string, the shape
// repair_hooks::check_for_update returns.
result<std::optional<std::string>> update_service::find_version()
{
    auto found = check(std::nullopt);
    if (!found) {
        return found.failure();
    }
    return *found ? std::optional<std::string>((*found)->version) : std::nullopt;
}

status update_service::install_found()
{
    // Passes an empty std::function, so no progress events are produced.
    return download_and_install({});
}

status update_service::download_and_install(const std::function<void(const json& progress)>& report)
{
    // The stored offer is copied under the lock, and the lock is released before any network work,
    // so a long download never holds the mutex.
    std::optional<available_update> update;
    {
        std::lock_guard lock(m_mutex);
        update = m_found;
    }
    if (!update) {
        // This fallback check uses the configured target and does not store its result in m_found.
        auto found = m_engine.check();
        if (!found) {
            return found.failure();
        }
        update = *found;
    }
    if (!update) {
        return make_error("no update available");
    }
    // Every event is dropped when no report function was given.
    auto send = [&report](json payload) {
        if (report) {
            report(payload);
        }
    };
    platform::download_progress progress;
    // A null contentLength means the transport did not know the size.
    progress.on_started = [&send](std::optional<std::uint64_t> length) {
        json payload = json::object();
        payload["event"] = "started";
        payload["contentLength"] = length ? json(*length) : json(nullptr);
        send(std::move(payload));
    };
    progress.on_chunk = [&send](std::uint64_t chunk) {
        json payload = json::object();
        payload["event"] = "progress";
        payload["chunkLength"] = chunk;
        send(std::move(payload));
    };
    // On failure no "finished" event is sent; the error is returned instead.
    if (auto installed = m_engine.download_and_install(*update, progress); !installed) {
        return installed;
    }
    json done = json::object();
    done["event"] = "finished";
    send(std::move(done));
    return ok();
}

} // namespace quillet::self_heal
