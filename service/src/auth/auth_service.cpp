/*
 * Runs the sign-in flows. A browser or app starts at an identity provider, and the callback
 * resolves or creates the account. A browser then gets a session with a refresh cookie, while an
 * app gets a one-time code that it exchanges, with a verifier whose SHA-256 must match its
 * challenge, for a session and a rotating refresh token. Steps that consume or create state run in
 * serializable transactions through auth_repository, whose single-statement take, redeem and
 * rotate calls keep each state, code and token single-use. Each later request is authenticated by
 * verifying the signed access token and then re-checking the session and membership in the
 * database.
 */
#include "auth/auth_service.hpp"

#include "auth/auth_json.hpp"
#include "auth/auth_repository.hpp"
#include "common/crypto.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "orgs/org_repository.hpp"

#include <algorithm>
#include <set>

namespace quillet::service::auth {

namespace {
using http::api_error;

// A sign-in the service turns down for a reason the person can act on.
struct sign_in_refused {
    std::string reason; // "webmail", "registration_closed" or "smartsheet"
};

// Answered whenever a refresh finds the session, user or membership no longer valid, so the caller
// cannot tell which check failed.
api_error session_ended()
{
    return api_error(401, "invalid_grant", "Your session has ended. Please sign in again.").with_readable_error();
}

api_error invalid_code()
{
    return api_error(400, "invalid_grant", "This sign-in link is invalid or has expired. Please sign in again.")
        .with_readable_error();
}

bool is_app_client(const std::string& client)
{
    // Any other non-empty client is refused by start; an empty client means a browser and is
    // stored as web.
    return client == "desktop" || client == "ios" || client == "android";
}

bool is_challenge(const std::string& text)
{
    // Unpadded base64url of 32 bytes is always 43 characters (256 bits / 6 = 42.67, rounded up).
    // The length is checked first, so a long string is never decoded.
    std::string decoded;
    return text.size() == 43 && crypto::base64url_decode(text, decoded) && decoded.size() == 32;
}

// Code verifiers are 43 to 128 characters of the unreserved URL alphabet.
bool is_verifier(const std::string& text)
{
    return text.size() >= 43 && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
           });
}

std::string lower_trimmed(std::string text)
{
    const auto b = text.find_first_not_of(" \t\r\n");
    const auto e = text.find_last_not_of(" \t\r\n");
    text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string org_name_from_domain(const std::string& domain)
{
    // Takes the domain up to its first dot and capitalises the first letter, so acme.com.au gives
    // Acme. A domain that starts with a dot gives an empty label and the fallback name.
    std::string label = domain.substr(0, domain.find('.'));
    if (!label.empty())
        label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    return label.empty() ? "My organisation" : label;
}

navigation go_to(std::string location)
{
    navigation next;
    next.location = std::move(location);
    return next;
}

// At most `limit` bytes of UTF-8 text, cut before a character rather than inside one.
std::string utf8_prefix(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // UTF-8 continuation bytes have the form 10xxxxxx. Stepping back over them leaves end on the
    // lead byte of the character that straddles the limit, and substr excludes that character.
    // Example: limit 4 on "abcé", where é takes bytes 3 and 4, stops at 3 and gives "abc".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The successor of a rotated refresh token is kept only sealed with a pad derived from the rotated
// token, which is itself stored only as a hash: the database alone never yields a usable token.
// Sealing and opening are the same operation.
std::optional<std::string> seal_successor(const std::string& rotated, const std::string& token)
{
    std::string bytes;
    // The pad comes from HMAC-SHA-256 over the rotated token and a fixed label. A token whose
    // decoded length differs from the pad's is refused. XOR with the same pad twice gives back the
    // input, so native_refresh seals with this function and grace_successor opens with it.
    const auto pad = crypto::hmac_sha256(rotated, "quillet refresh successor");
    if (!crypto::base64url_decode(token, bytes) || bytes.size() != pad.size())
        return std::nullopt;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ pad[i]);
    return crypto::base64url_encode(bytes);
}

} // namespace

bool is_webmail_domain(const std::string& domain)
{
    // This is an exact match: resolve_account passes an already lowercased domain, and a subdomain
    // of a listed domain does not match.
    static const std::set<std::string> webmail = {
        "gmail.com",    "googlemail.com",  "outlook.com",  "hotmail.com", "hotmail.co.uk",  "live.com",
        "msn.com",      "yahoo.com",       "yahoo.co.uk",  "ymail.com",   "rocketmail.com", "icloud.com",
        "me.com",       "mac.com",         "aol.com",      "proton.me",   "protonmail.com", "pm.me",
        "gmx.com",      "gmx.net",         "gmx.de",       "mail.com",    "yandex.com",     "yandex.ru",
        "zoho.com",     "fastmail.com",    "tutanota.com", "hey.com",     "qq.com",         "163.com",
        "bigpond.com",  "optusnet.com.au", "web.de",       "mail.ru",     "outlook.com.au", "hotmail.com.au",
        "yahoo.com.au", "live.com.au"};
    return webmail.contains(domain);
}

// m_start_limiter is built from m_settings after it has been moved in, which works only while
// m_settings is declared before m_start_limiter, because members are initialised in declaration
// order.
auth_service::auth_service(db::pool& pool, const clock& time, const token_signer& signer,
                           std::map<std::string, identity_provider*> providers, auth_settings settings)
    : m_pool(pool),
      m_clock(time),
      m_signer(signer),
      m_providers(std::move(providers)),
      m_settings(std::move(settings)),
      m_start_limiter(time, m_settings.sign_in_starts_per_minute)
{
}

navigation auth_service::start(const std::string& region, const std::string& client, const std::string& app_challenge,
                               const std::string& client_address)
{
    // The limit is checked before any validation, so malformed requests also count against the
    // address.
    if (const auto wait = m_start_limiter.take(client_address)) {
        log::write(log::level::warn, "sign_in_rate_limited", {{"address", client_address}});
        throw api_error(429, "rate_limited",
                        "Too many sign-in attempts. Try again in " + std::to_string(wait) + " seconds.");
    }
    // Taken together, these three checks accept only two shapes: no client and no challenge (a
    // browser), or an app client with a well-formed challenge.
    if (!client.empty() && !is_app_client(client)) {
        throw http::bad_request("invalid_client", "Unknown client kind.");
    }
    if (is_app_client(client) && !is_challenge(app_challenge)) {
        throw http::bad_request("invalid_challenge", "The app challenge is missing or malformed.");
    }
    if (client.empty() && !app_challenge.empty()) {
        throw http::bad_request("invalid_client", "An app challenge needs a client kind.");
    }
    // A region that is switched off is a failed sign-in the person is told about, not a broken link.
    const bool region_on =
        std::find(m_settings.regions.begin(), m_settings.regions.end(), region) != m_settings.regions.end();
    auto provider = m_providers.find(region);
    if (!region_on || provider == m_providers.end()) {
        // The error goes where this kind of client reads it: the login page for browsers, the app
        // callback for apps.
        return go_to(client.empty() ? std::string("/login?error=smartsheet")
                                    : std::string(app_callback) + "?error=smartsheet");
    }

    // The state travels through the provider and comes back in the callback; only its hash is
    // stored, as the key of the attempt.
    const auto state = crypto::random_token();
    // The nonce goes to this browser as a cookie; the callback must bring it back, so a sign-in
    // started elsewhere (someone else's state in a forged link) cannot finish in this browser.
    const auto nonce = crypto::random_token();
    // Expired attempts and old codes are cleared on every start. The attempt stores its client as
    // web when none was given, and a challenge only for apps.
    db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) {
        auth_repository repo(*conn);
        repo.purge_expired(now_seconds());
        repo.insert_attempt(crypto::token_hash(state),
                            {region, client.empty() ? "web" : client,
                             client.empty() ? std::nullopt : std::optional<std::string>(app_challenge),
                             now_seconds() + m_settings.attempt_lifetime.count(), crypto::token_hash(nonce)});
    });
    auto next =
        go_to(provider->second->authorize_url(state, m_settings.public_origin + "/api/auth/smartsheet/callback"));
    // The caller sets this as a cookie in the browser; only its hash is kept in the attempt.
    next.sign_in_nonce = nonce;
    return next;
}

auth_service::signed_in auth_service::resolve_account(db::connection& conn, const identity_profile& profile,
                                                      const std::string& region)
{
    auth_repository accounts(conn);
    // The email is normalised first, so the user lookup and the domain check both see lowercase
    // text.
    const auto email = lower_trimmed(profile.email);
    const auto at = email.find('@');
    // Refuses an address with no @, nothing before it or nothing after it: "a@" and "@b.com" both
    // fail.
    if (at == std::string::npos || at == 0 || at + 1 >= email.size())
        throw sign_in_refused{"smartsheet"};
    const auto domain = email.substr(at + 1);
    if (is_webmail_domain(domain))
        throw sign_in_refused{"webmail"};
    // Identities are keyed per region, so the same subject signing in through two regions links as
    // two identities.
    const auto provider = "smartsheet_" + region;

    // An existing person signs in to their earliest active membership only. An archived person, or
    // one with no active membership, is refused rather than signed up again.
    if (auto user = accounts.find_user_by_email(email)) {
        auto membership = accounts.active_membership(user->id);
        if (user->archived_at || !membership)
            throw sign_in_refused{"registration_closed"};
        accounts.add_identity(user->id, provider, profile.subject, now_text());
        return {user->id, membership->org_id};
    }

    // A colleague of an existing organisation is added by its administrators, never by signing up.
    orgs::org_repository organisations(conn);
    // A new organisation is created only when self sign-up is on and no organisation already
    // claims the email's domain.
    if (!m_settings.self_signup || organisations.find_id_by_domain(domain)) {
        throw sign_in_refused{"registration_closed"};
    }
    orgs::org_record org;
    org.id = new_uuid();
    org.name = org_name_from_domain(domain);
    org.email_domain = domain;
    org.created_at = now_text();
    // A sign-in of the same domain that raced this one and won made the organisation first.
    if (!organisations.insert(org))
        throw sign_in_refused{"registration_closed"};

    user_record user;
    user.id = new_uuid();
    user.email = email;
    // Without a name from the provider, the part of the email before @ is used; either is cut to
    // 200 bytes on a character boundary.
    user.name = utf8_prefix(profile.name.empty() ? email.substr(0, at) : profile.name, 200);
    accounts.insert_user(user, now_text());
    // The first person of a new organisation becomes its admin.
    accounts.insert_membership(org.id, user.id, role::admin, now_text());
    accounts.add_identity(user.id, provider, profile.subject, now_text());
    log::write(log::level::info, "organisation_created", {{"org", org.id}, {"user", user.id}});
    return {user.id, org.id};
}

navigation auth_service::callback(const std::string& code, const std::string& state, const std::string& provider_error,
                                  const std::string& sign_in_nonce)
{
    std::optional<attempt_record> attempt;
    // States that are empty or over 200 characters are not looked up. Taking the attempt in its
    // own transaction commits its removal before the rest of the callback runs, so the state
    // cannot be replayed even if a later step fails.
    if (!state.empty() && state.size() <= 200) {
        attempt = db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) {
            return auth_repository(*conn).take_attempt(crypto::token_hash(state));
        });
    }
    // Without a live attempt the client kind is unknown, so this goes to the browser login page.
    if (!attempt || attempt->expires_at <= now_seconds())
        return go_to("/login?error=smartsheet");

    // Refusals go back to the kind of client that started the sign-in: browsers see only the
    // webmail reason or a general one, while apps get the reason itself.
    auto fail = [&](const std::string& reason) -> navigation {
        log::write(log::level::info, "sign_in_refused", {{"reason", reason}, {"client", attempt->client}});
        if (attempt->client == "web") {
            return go_to("/login?error=" + std::string(reason == "webmail" ? "webmail" : "smartsheet"));
        }
        return go_to(std::string(app_callback) + "?error=" + reason);
    };
    // The nonce is checked, with a constant-time comparison of hashes, before the provider code is
    // exchanged, so a callback arriving in another browser is refused without using the code.
    if (sign_in_nonce.empty() || sign_in_nonce.size() > 200 || !attempt->nonce_hash ||
        !crypto::constant_time_equal(crypto::token_hash(sign_in_nonce), *attempt->nonce_hash)) {
        log::write(log::level::warn, "sign_in_from_another_browser", {{"client", attempt->client}});
        return fail("smartsheet");
    }
    if (!provider_error.empty() || code.empty() || code.size() > 2000)
        return fail("smartsheet");
    auto provider = m_providers.find(attempt->region);
    if (provider == m_providers.end())
        return fail("smartsheet");
    // The provider exchange runs outside any transaction, so no database connection is held while
    // it waits.
    const auto profile = provider->second->exchange(code, m_settings.public_origin + "/api/auth/smartsheet/callback");
    if (!profile)
        return fail("smartsheet");

    // sign_in_refused thrown by resolve_account leaves the transaction and is turned into a
    // refusal navigation by the catch below.
    try {
        std::string user_id;
        auto next = db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) {
            const auto account = resolve_account(*conn, *profile, attempt->region);
            user_id = account.user_id;
            auth_repository repo(*conn);
            navigation next;
            // Browsers get a session at once, with its refresh token set as a cookie. Apps get a
            // code on their callback URL, which native_exchange later redeems with the verifier
            // for the challenge stored here.
            if (attempt->client == "web") {
                const auto token = crypto::random_token();
                session_record session{
                    new_uuid(),  account.org_id, account.user_id,
                    "web",       std::nullopt,   std::nullopt,
                    now_text(),  now_text(),     now_seconds() + m_settings.web_session_lifetime.count(),
                    std::nullopt};
                repo.insert_session(session);
                repo.insert_refresh(crypto::token_hash(token), session.id, now_text());
                next = go_to("/day");
                next.refresh_cookie = token;
            } else {
                const auto app_code = crypto::random_token();
                // App attempts always carry a challenge, because start stores one exactly when a
                // client kind is given.
                repo.insert_code(crypto::token_hash(app_code),
                                 {account.org_id, account.user_id, attempt->client, *attempt->app_challenge,
                                  now_seconds() + m_settings.code_lifetime.count(), std::nullopt});
                next = go_to(std::string(app_callback) + "?code=" + url_encode(app_code));
            }
            return next;
        });
        // user_id is captured from inside the transaction so that this log is written only after
        // the commit.
        log::write(log::level::info, "signed_in", {{"user", user_id}, {"client", attempt->client}});
        return next;
    } catch (const sign_in_refused& refused) {
        return fail(refused.reason);
    }
}

// The user and active membership are checked again before minting, so an archived person or a
// removed membership ends the session at its next refresh, and the role placed in the access token
// is the current one.
nlohmann::json auth_service::token_answer(db::connection& conn, const std::string& session_id,
                                          const std::string& user_id, const std::string& org_id,
                                          const std::optional<std::string>& refresh_token, org_shape shape)
{
    auth_repository repo(conn);
    const auto user = repo.find_user(user_id);
    const auto membership = repo.membership(org_id, user_id);
    if (!user || user->archived_at || !membership)
        throw session_ended();
    const issued_tokens tokens{
        m_signer.issue({user_id, org_id, std::string(role_name(membership->role)), session_id, 0, 0}),
        m_signer.lifetime().count(), refresh_token};
    return token_json(tokens, *user, *membership, shape);
}

nlohmann::json auth_service::browser_refresh(const std::string& refresh_cookie)
{
    // An absent or oversized cookie is refused before any hashing or query.
    if (refresh_cookie.empty() || refresh_cookie.size() > 200)
        throw http::unauthorised("Not signed in.");
    auto conn = m_pool.acquire();
    auth_repository repo(*conn);
    const auto token = repo.find_refresh(crypto::token_hash(refresh_cookie));
    const auto session = token ? repo.find_session(token->session_id) : std::nullopt;
    // A browser refresh neither rotates the cookie nor extends the session: the same token keeps
    // working until the session's fixed expiry or its revocation.
    if (!session || session->client != "web" || session->revoked_at || session->expires_at <= now_seconds()) {
        throw http::unauthorised("Not signed in.");
    }
    return token_answer(*conn, session->id, session->user_id, session->org_id, std::nullopt, org_shape::browser);
}

nlohmann::json auth_service::native_exchange(const native_exchange_request& request)
{
    const auto& code = request.code;
    const auto& verifier = request.code_verifier;
    // Installation ids are lowercased and trimmed, so the same UUID written in another case names
    // the same installation.
    const auto installation_id = lower_trimmed(request.installation_id);
    const auto& device_name = request.device_name;
    if (!is_verifier(verifier))
        throw http::bad_request("invalid_verifier", "The code verifier is malformed.");
    if (!is_uuid(installation_id))
        throw http::bad_request("invalid_installation", "The installation id must be a UUID.");

    // The code is spent whatever happens next, so a guessed verifier gets one try only: a mismatch
    // commits the spent code and answers no tokens.
    std::string mismatched_user;
    auto out = db::run_in_transaction(
        m_pool, db::isolation::serializable, [&](db::lease& conn) -> std::optional<nlohmann::json> {
            auth_repository repo(*conn);
            const auto hash = crypto::token_hash(code);
            // The code is marked used before the verifier is compared.
            const auto found = repo.redeem_code(hash, now_text(), now_seconds());
            if (!found)
                throw invalid_code();
            // The challenge must equal the base64url SHA-256 of the verifier, compared in constant
            // time.
            if (!crypto::constant_time_equal(crypto::base64url_encode(crypto::sha256(verifier)),
                                             found->app_challenge)) {
                // Captured so the mismatch can be logged after the transaction has committed.
                mismatched_user = found->user_id;
                return std::nullopt;
            }

            // One session per installation: signing in again replaces the old one.
            repo.revoke_installation(found->user_id, installation_id, now_text());
            session_record session{
                new_uuid(),    found->org_id,   found->user_id,
                found->client, installation_id, device_name,
                now_text(),    now_text(),      now_seconds() + m_settings.app_session_lifetime.count(),
                std::nullopt};
            repo.insert_session(session);
            const auto refresh = crypto::random_token();
            repo.insert_refresh(crypto::token_hash(refresh), session.id, now_text());
            // The first refresh token goes to the app together with the access token, with the
            // organisation shaped as stored.
            return token_answer(*conn, session.id, session.user_id, session.org_id, refresh, org_shape::stored);
        });
    if (!out) {
        log::write(log::level::warn, "code_verifier_mismatch", {{"user", mismatched_user}});
        throw api_error(400, "invalid_grant", "Sign-in could not be verified. Please try again.").with_readable_error();
    }
    return *out;
}

nlohmann::json auth_service::native_refresh(const native_refresh_request& request)
{
    const auto& presented = request.refresh_token;
    const auto installation_id = lower_trimmed(request.installation_id);
    const auto& device_name = request.device_name;

    // A rotated token that comes back from another holder ends the session: that revocation commits,
    // and the caller is answered as if the session had ended before.
    std::optional<session_record> reused;
    auto out = db::run_in_transaction(
        m_pool, db::isolation::serializable, [&](db::lease& conn) -> std::optional<nlohmann::json> {
            // Cleared at the start of the body, so a rerun of it never reports a reuse left over
            // from an earlier run.
            reused.reset();
            auth_repository repo(*conn);
            const auto hash = crypto::token_hash(presented);
            const auto token = repo.find_refresh(hash);
            const auto session = token ? repo.find_session(token->session_id) : std::nullopt;
            // Web sessions are never refreshed here; they use the cookie route.
            if (!session || session->client == "web")
                throw session_ended();
            if (session->revoked_at || session->expires_at <= now_seconds())
                throw session_ended();
            // An absent installation_id compares unequal to any string, so such a session never
            // counts as the same installation.
            const bool same_installation = session->installation_id == installation_id;

            if (token->rotated_at) {
                // Two windows of one installation refreshing together: the later one gets the same successor.
                if (same_installation) {
                    // The grace successor is answered without rotating again or extending the
                    // session.
                    if (auto successor = grace_successor(repo, *token, presented)) {
                        return token_answer(*conn, session->id, session->user_id, session->org_id, successor,
                                            org_shape::stored);
                    }
                }
                // Otherwise a rotated token coming back means two holders: end the session for both.
                repo.revoke_session(session->id, now_text());
                reused = session;
                return std::nullopt;
            }
            // An unrotated token presented from another installation is refused, but its session
            // is not revoked.
            if (!same_installation)
                throw session_ended();

            // The successor row is inserted before the presented token is marked rotated with the
            // successor's hash and sealed form. If mark_rotated loses to a concurrent refresh,
            // session_ended is thrown instead.
            const auto next = crypto::random_token();
            const auto next_hash = crypto::token_hash(next);
            repo.insert_refresh(next_hash, session->id, now_text());
            if (!repo.mark_rotated(hash, {now_text(), now_seconds(), next_hash, *seal_successor(presented, next)})) {
                throw session_ended();
            }
            // Each refresh moves expiry to now plus the app session lifetime, so an app that keeps
            // refreshing stays signed in.
            repo.touch_session(session->id, now_text(), now_seconds() + m_settings.app_session_lifetime.count(),
                               device_name);
            return token_answer(*conn, session->id, session->user_id, session->org_id, next, org_shape::stored);
        });
    if (!out) {
        // reused is set whenever the body answered nullopt, so this dereference follows a reuse
        // the transaction has already revoked.
        log::write(log::level::warn, "refresh_token_reused", {{"session", reused->id}, {"user", reused->user_id}});
        throw session_ended();
    }
    return *out;
}

std::optional<std::string> auth_service::grace_successor(auth_repository& repo, const refresh_record& rotated,
                                                         const std::string& presented)
{
    // Grace applies only to a rotation with a kept successor, within refresh_grace seconds of it.
    // With a rotation at 1000 and a grace of 30, a request at 1030 passes (30 is not over 30) and
    // one at 1031 does not.
    if (!rotated.rotation || now_seconds() - rotated.rotation->at_unix > m_settings.refresh_grace.count()) {
        return std::nullopt;
    }
    // Only the latest rotation is repeated: once the successor has itself been used, the old token
    // has no business coming back.
    const auto successor = repo.find_refresh(rotated.rotation->successor_hash);
    if (!successor || successor->rotated_at || successor->session_id != rotated.session_id)
        return std::nullopt;
    // The token is opened with the presented token's pad, and the hash check against the stored
    // successor hash confirms that the presented token is the one that sealed it.
    auto token = seal_successor(presented, rotated.rotation->successor_sealed);
    if (!token || crypto::token_hash(*token) != rotated.rotation->successor_hash)
        return std::nullopt;
    return token;
}

void auth_service::logout(const std::optional<std::string>& bearer, const std::string& refresh_cookie)
{
    // Bearer and cookie are each optional. A bearer that fails verification revokes nothing, a
    // cookie ends only a web session, and unknown tokens raise no error.
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) {
        auth_repository repo(*conn);
        if (bearer) {
            if (auto claims = m_signer.verify(*bearer))
                repo.revoke_session(claims->session_id, now_text());
        }
        if (!refresh_cookie.empty() && refresh_cookie.size() <= 200) {
            if (auto token = repo.find_refresh(crypto::token_hash(refresh_cookie))) {
                auto session = repo.find_session(token->session_id);
                if (session && session->client == "web")
                    repo.revoke_session(session->id, now_text());
            }
        }
    });
}

nlohmann::json auth_service::availability() const
{
    return availability_json(m_settings.self_signup, m_settings.regions);
}

nlohmann::json auth_service::me(const auth::principal& caller)
{
    auto conn = m_pool.acquire();
    // A principal whose user row is gone is answered as unauthorised.
    const auto user = auth_repository(*conn).find_user(caller.user_id);
    if (!user)
        throw http::unauthorised();
    return me_json(*user, caller);
}

nlohmann::json auth_service::sessions(const auth::principal& caller)
{
    auto conn = m_pool.acquire();
    // Only live app sessions are listed; web sessions never appear.
    return sessions_json(auth_repository(*conn).app_sessions(caller.user_id, now_seconds()));
}

void auth_service::revoke(const auth::principal& caller, const std::string& session_id)
{
    return db::run_in_transaction(m_pool, db::isolation::serializable, [&](db::lease& conn) {
        auth_repository repo(*conn);
        // An id that is not a UUID counts as missing without any query being run.
        const auto session = is_uuid(session_id) ? repo.find_session(session_id) : std::nullopt;
        // Another person's session looks exactly like a missing one.
        if (!session || session->user_id != caller.user_id)
            throw http::not_found("Session not found.");
        // Revoking one of the caller's sessions that is already revoked changes nothing and raises
        // no error.
        repo.revoke_session(session->id, now_text());
    });
}

auth::principal auth_service::authenticate(const std::string& bearer)
{
    // verify checks the token itself without the database. The session, membership and archival
    // are then checked at now in one query, and the principal gets the role from the database, not
    // from the token.
    const auto claims = m_signer.verify(bearer);
    if (!claims)
        throw http::unauthorised("Your session has expired. Please sign in again.");
    auto conn = m_pool.acquire();
    const auto role =
        auth_repository(*conn).live_role(claims->session_id, claims->org_id, claims->user_id, now_seconds());
    if (!role)
        throw http::unauthorised("Your session has ended. Please sign in again.");
    return {claims->user_id, claims->org_id, *role, claims->session_id};
}

} // namespace quillet::service::auth
