/*
 * Maps the sign-in tables (settings, users, memberships, identities, sessions, refresh tokens,
 * attempts and app codes) onto the record types, one SQL statement per method, through a borrowed
 * connection. Each row reader depends on the column order of its fixed column list, so a list and
 * its reader must change together. Lookups fill an optional from the query callback: no row gives
 * nullopt, and if several rows came back the last one read would win. Taking an attempt, redeeming
 * a code and rotating a refresh token are each a single conditional statement, so two concurrent
 * callers cannot both succeed.
 */
#include "auth/auth_repository.hpp"

namespace quillet::service::auth {

namespace {
// This order fixes the indexes read_user uses, from id at 0 to archived_at at 8, so adding or
// moving a column means changing both.
constexpr const char* user_columns =
    "id, name, email, timezone, weekly_capacity_seconds, avatar_url, is_contractor, is_platform_admin, archived_at";

// The two flags are stored as integers, and any nonzero value reads as true.
user_record read_user(const db::row& r)
{
    return user_record{r.text(0),          r.text(1),         r.text(2),         r.text(3),         r.integer(4),
                       r.optional_text(5), r.integer(6) != 0, r.integer(7) != 0, r.optional_text(8)};
}

// This order fixes the indexes read_session uses; expires_at at 8 is an integer Unix time, while
// created_at and last_refreshed_at are read as text.
constexpr const char* session_columns =
    "id, org_id, user_id, client, installation_id, device_name, created_at, last_refreshed_at, expires_at, revoked_at";

// installation_id, device_name and revoked_at may be NULL and come back as empty optionals.
session_record read_session(const db::row& r)
{
    return session_record{r.text(0),          r.text(1), r.text(2), r.text(3),    r.optional_text(4),
                          r.optional_text(5), r.text(6), r.text(7), r.integer(8), r.optional_text(9)};
}

// A role this build does not know grants no more than a member's.
auth::role stored_role(const std::string& name)
{
    return role_from_name(name).value_or(auth::role::member);
}

// Every caller's SQL must select org id, org name, week start day and role in exactly that order,
// because the reader below takes columns 0 to 3 by position.
std::optional<membership_record> read_membership(db::connection& conn, const std::string& sql,
                                                 const std::vector<db::value>& params)
{
    std::optional<membership_record> found;
    conn.query(sql, params, [&](const db::row& r) {
        // week_start_day is read as a 64-bit integer and narrowed to int.
        found = membership_record{r.text(0), r.text(1), static_cast<int>(r.integer(2)), stored_role(r.text(3))};
    });
    return found;
}
} // namespace

// Answers the stored value, or nullopt when no row has the key.
std::optional<std::string> auth_repository::setting(const std::string& key)
{
    std::optional<std::string> value;
    m_conn.query("SELECT value FROM settings WHERE key = ?", {key}, [&](const db::row& r) { value = r.text(0); });
    return value;
}

// A key that is not present matches no row, so nothing is deleted.
void auth_repository::remove_setting(const std::string& key)
{
    m_conn.execute("DELETE FROM settings WHERE key = ?", {key});
}

std::optional<user_record> auth_repository::find_user(const std::string& user_id)
{
    // The statement text is built once, on the first call, and reused after that.
    static const std::string sql = std::string("SELECT ") + user_columns + " FROM users WHERE id = ?";
    std::optional<user_record> found;
    m_conn.query(sql, {user_id}, [&](const db::row& r) { found = read_user(r); });
    return found;
}

std::optional<user_record> auth_repository::find_user_by_email(const std::string& email)
{
    // The email is matched exactly as given, so callers must normalise it first; resolve_account
    // lowercases and trims it before calling.
    static const std::string sql = std::string("SELECT ") + user_columns + " FROM users WHERE email = ?";
    std::optional<user_record> found;
    m_conn.query(sql, {email}, [&](const db::row& r) { found = read_user(r); });
    return found;
}

void auth_repository::insert_user(const user_record& user, const std::string& created_at)
{
    // avatar_url, is_platform_admin and archived_at are not written by this insert, and
    // is_contractor is stored as 1 or 0.
    m_conn.execute("INSERT INTO users (id, name, email, timezone, weekly_capacity_seconds, is_contractor, created_at) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {user.id, user.name, user.email, user.timezone, user.weekly_capacity_seconds,
                    static_cast<std::int64_t>(user.is_contractor ? 1 : 0), created_at});
}

void auth_repository::insert_membership(const std::string& org_id, const std::string& user_id, auth::role role,
                                        const std::string& created_at)
{
    // The role is stored by name, the form that stored_role reads back.
    m_conn.execute("INSERT INTO memberships (org_id, user_id, role, created_at) VALUES (?, ?, ?, ?)",
                   {org_id, user_id, std::string(role_name(role)), created_at});
}

std::optional<membership_record> auth_repository::active_membership(const std::string& user_id)
{
    // When a person has several active memberships this picks one deterministically: the earliest
    // created, with org id breaking ties, so repeated sign-ins land in the same organisation.
    return read_membership(m_conn,
                           "SELECT o.id, o.name, o.week_start_day, m.role FROM memberships m "
                           "JOIN organisations o ON o.id = m.org_id "
                           "WHERE m.user_id = ? AND m.status = 'active' ORDER BY m.created_at, o.id LIMIT 1",
                           {user_id});
}

std::optional<membership_record> auth_repository::membership(const std::string& org_id, const std::string& user_id)
{
    // A membership that exists but is not active answers nothing.
    return read_membership(m_conn,
                           "SELECT o.id, o.name, o.week_start_day, m.role FROM memberships m "
                           "JOIN organisations o ON o.id = m.org_id "
                           "WHERE m.org_id = ? AND m.user_id = ? AND m.status = 'active'",
                           {org_id, user_id});
}

void auth_repository::add_identity(const std::string& user_id, const std::string& provider, const std::string& subject,
                                   const std::string& created_at)
{
    // Linking a provider subject that is already linked is ignored, so every sign-in can call
    // this; a subject already linked to another user stays with that user.
    m_conn.execute("INSERT INTO identities (user_id, provider, subject, created_at) VALUES (?, ?, ?, ?) "
                   "ON CONFLICT (provider, subject) DO NOTHING",
                   {user_id, provider, subject, created_at});
}

std::optional<auth::role> auth_repository::live_role(const std::string& session_id, const std::string& org_id,
                                                     const std::string& user_id, std::int64_t now)
{
    std::optional<auth::role> role;
    // One join checks everything a request needs: the session is unrevoked and unexpired at now,
    // its membership is active and the user is not archived. Any failed condition yields no row
    // and so nullopt, and because the role is read fresh, a role change applies on the next
    // request.
    m_conn.query("SELECT m.role FROM sessions s JOIN memberships m ON m.org_id = s.org_id AND m.user_id = s.user_id "
                 "JOIN users u ON u.id = s.user_id "
                 "WHERE s.id = ? AND s.org_id = ? AND s.user_id = ? AND s.revoked_at IS NULL AND s.expires_at > ? "
                 "AND m.status = 'active' AND u.archived_at IS NULL",
                 {session_id, org_id, user_id, now}, [&](const db::row& r) { role = stored_role(r.text(0)); });
    return role;
}

void auth_repository::insert_session(const session_record& s)
{
    // Absent installation and device values are written as NULL.
    m_conn.execute("INSERT INTO sessions (id, org_id, user_id, client, installation_id, device_name, created_at, "
                   "last_refreshed_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {s.id, s.org_id, s.user_id, s.client, db::optional_value(s.installation_id),
                    db::optional_value(s.device_name), s.created_at, s.last_refreshed_at, s.expires_at});
}

std::optional<session_record> auth_repository::find_session(const std::string& session_id)
{
    static const std::string sql = std::string("SELECT ") + session_columns + " FROM sessions WHERE id = ?";
    std::optional<session_record> found;
    m_conn.query(sql, {session_id}, [&](const db::row& r) { found = read_session(r); });
    return found;
}

void auth_repository::touch_session(const std::string& session_id, const std::string& at, std::int64_t expires_at,
                                    const std::optional<std::string>& device_name)
{
    // COALESCE keeps the stored device name when none is sent: stored "Laptop" with device_name
    // nullopt stays "Laptop".
    m_conn.execute("UPDATE sessions SET last_refreshed_at = ?, expires_at = ?, device_name = COALESCE(?, device_name) "
                   "WHERE id = ?",
                   {at, expires_at, db::optional_value(device_name), session_id});
}

bool auth_repository::revoke_session(const std::string& session_id, const std::string& at)
{
    // The revoked_at IS NULL guard keeps the first revocation time, so a second call changes no
    // row and answers false.
    return m_conn.execute("UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL", {at, session_id}) >
           0;
}

void auth_repository::revoke_installation(const std::string& user_id, const std::string& installation_id,
                                          const std::string& at)
{
    // Revokes every still-live session the person has on that installation; native_exchange calls
    // it before creating a new one there.
    m_conn.execute(
        "UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND installation_id = ? AND revoked_at IS NULL",
        {at, user_id, installation_id});
}

std::vector<session_record> auth_repository::app_sessions(const std::string& user_id, std::int64_t now)
{
    // Lists only app sessions (any client but web) that are unrevoked and unexpired at now, most
    // recently refreshed first.
    static const std::string sql = std::string("SELECT ") + session_columns +
                                   " FROM sessions WHERE user_id = ? AND client <> 'web' AND revoked_at IS NULL "
                                   "AND expires_at > ? ORDER BY last_refreshed_at DESC";
    std::vector<session_record> out;
    m_conn.query(sql, {user_id, now}, [&](const db::row& r) { out.push_back(read_session(r)); });
    return out;
}

void auth_repository::insert_refresh(const std::string& token_hash, const std::string& session_id,
                                     const std::string& at)
{
    // The rotation columns are not written here; mark_rotated sets them later.
    m_conn.execute("INSERT INTO refresh_tokens (token_hash, session_id, created_at) VALUES (?, ?, ?)",
                   {token_hash, session_id, at});
}

std::optional<refresh_record> auth_repository::find_refresh(const std::string& token_hash)
{
    std::optional<refresh_record> found;
    m_conn.query("SELECT session_id, rotated_at, rotated_at_unix, successor_hash, successor_sealed FROM refresh_tokens "
                 "WHERE token_hash = ?",
                 {token_hash}, [&](const db::row& r) {
                     // rotation is filled only when rotated_at, successor_hash and
                     // successor_sealed are all present. A token rotated without a kept successor
                     // therefore has rotated_at but no rotation, which grace_successor treats as
                     // no grace.
                     found = refresh_record{r.text(0), r.optional_text(1), std::nullopt};
                     if (r.optional_text(1) && r.optional_text(3) && r.optional_text(4)) {
                         found->rotation = rotation_record{r.text(1), r.integer(2), r.text(3), r.text(4)};
                     }
                 });
    return found;
}

bool auth_repository::mark_rotated(const std::string& token_hash, const rotation_record& rotation)
{
    // The rotated_at IS NULL guard lets only the first rotation mark the token; the call answers
    // true only when exactly one row changed.
    return m_conn.execute(
               "UPDATE refresh_tokens SET rotated_at = ?, rotated_at_unix = ?, successor_hash = ?, successor_sealed = "
               "? "
               "WHERE token_hash = ? AND rotated_at IS NULL",
               {rotation.at, rotation.at_unix, rotation.successor_hash, rotation.successor_sealed, token_hash}) == 1;
}

void auth_repository::insert_attempt(const std::string& state_hash, const attempt_record& a)
{
    // app_challenge and nonce_hash are written as NULL when absent.
    m_conn.execute("INSERT INTO auth_attempts (state_hash, region, client, app_challenge, expires_at, nonce_hash) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   {state_hash, a.region, a.client, db::optional_value(a.app_challenge), a.expires_at,
                    db::optional_value(a.nonce_hash)});
}

std::optional<attempt_record> auth_repository::take_attempt(const std::string& state_hash)
{
    // One statement reads and removes the attempt: of two callbacks carrying one state, whichever
    // deletes the row gets it, and the other finds nothing, whatever the isolation.
    return m_conn.query_one(
        "DELETE FROM auth_attempts WHERE state_hash = ? "
        "RETURNING region, client, app_challenge, expires_at, nonce_hash",
        {state_hash}, [](const db::row& r) {
            // db::columns reads columns in sequence, so the field order here must follow the
            // RETURNING list.
            db::columns c(r);
            return attempt_record{c.text(), c.text(), c.optional_text(), c.integer(), c.optional_text()};
        });
}

void auth_repository::purge_expired(std::int64_t now)
{
    // Attempts are deleted once expired; codes are kept for another 24 × 3600 = 86,400 seconds
    // past their expiry.
    m_conn.execute("DELETE FROM auth_attempts WHERE expires_at <= ?", {now});
    m_conn.execute("DELETE FROM auth_codes WHERE expires_at <= ?", {now - 24 * 3600});
}

void auth_repository::insert_code(const std::string& code_hash, const code_record& c)
{
    // used_at is not written by this insert.
    m_conn.execute("INSERT INTO auth_codes (code_hash, org_id, user_id, client, app_challenge, expires_at) VALUES (?, "
                   "?, ?, ?, ?, ?)",
                   {code_hash, c.org_id, c.user_id, c.client, c.app_challenge, c.expires_at});
}

std::optional<code_record> auth_repository::redeem_code(const std::string& code_hash, const std::string& at,
                                                        std::int64_t now)
{
    // The update is the redemption: of two exchanges of one code, only the one that marks it used
    // gets its record back.
    return m_conn.query_one("UPDATE auth_codes SET used_at = ? WHERE code_hash = ? AND used_at IS NULL AND "
                            "expires_at > ? RETURNING org_id, user_id, client, app_challenge, expires_at, used_at",
                            {at, code_hash, now}, [](const db::row& r) {
                                db::columns c(r);
                                // Fields follow the RETURNING order, so used_at comes back as the
                                // at just written.
                                return code_record{c.text(), c.text(),    c.text(),
                                                   c.text(), c.integer(), c.optional_text()};
                            });
}

} // namespace quillet::service::auth
