#pragma once

#include "auth/principal.hpp"
#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::auth {

struct user_record {
    std::string id;
    std::string name;
    std::string email;
    std::string timezone = "UTC";
    std::int64_t weekly_capacity_seconds = 144000;
    std::optional<std::string> avatar_url;
    bool is_contractor = false;
    bool is_platform_admin = false;
    std::optional<std::string> archived_at;
};

struct membership_record {
    std::string org_id;
    std::string org_name;
    int week_start_day = 1;
    auth::role role = auth::role::member;
};

struct session_record {
    std::string id;
    std::string org_id;
    std::string user_id;
    std::string client;
    std::optional<std::string> installation_id;
    std::optional<std::string> device_name;
    std::string created_at;
    std::string last_refreshed_at;
    std::int64_t expires_at = 0;
    std::optional<std::string> revoked_at;
};

// When a refresh token was rotated and what replaced it. The successor is kept as its hash and
// sealed with a key only the rotated token's holder has.
struct rotation_record {
    std::string at;
    std::int64_t at_unix = 0;
    std::string successor_hash;
    std::string successor_sealed;
};

struct refresh_record {
    std::string session_id;
    std::optional<std::string> rotated_at;
    std::optional<rotation_record> rotation; // absent for tokens rotated before successors were kept
};

struct attempt_record {
    std::string region;
    std::string client;
    std::optional<std::string> app_challenge;
    std::int64_t expires_at = 0;
    std::optional<std::string> nonce_hash; // of the cookie set in the browser that started it
};

struct code_record {
    std::string org_id;
    std::string user_id;
    std::string client;
    std::string app_challenge;
    std::int64_t expires_at = 0;
    std::optional<std::string> used_at;
};

// People, memberships, sessions, refresh tokens, sign-in attempts and app codes.
// Tokens and codes are only ever passed in and stored as hashes.
class auth_repository {
public:
    explicit auth_repository(db::connection& conn) : m_conn(conn) {}

    std::optional<std::string> setting(const std::string& key);
    void remove_setting(const std::string& key);

    std::optional<user_record> find_user(const std::string& user_id);
    std::optional<user_record> find_user_by_email(const std::string& email);
    void insert_user(const user_record& user, const std::string& created_at);
    void insert_membership(const std::string& org_id, const std::string& user_id, auth::role role,
                           const std::string& created_at);
    // The person's earliest active membership.
    std::optional<membership_record> active_membership(const std::string& user_id);
    std::optional<membership_record> membership(const std::string& org_id, const std::string& user_id);
    void add_identity(const std::string& user_id, const std::string& provider, const std::string& subject,
                      const std::string& created_at);
    // The caller's current role when the session is live and the membership active.
    std::optional<auth::role> live_role(const std::string& session_id, const std::string& org_id,
                                        const std::string& user_id, std::int64_t now);

    void insert_session(const session_record& session);
    std::optional<session_record> find_session(const std::string& session_id);
    void touch_session(const std::string& session_id, const std::string& at, std::int64_t expires_at,
                       const std::optional<std::string>& device_name);
    // Answers whether a live session was revoked.
    bool revoke_session(const std::string& session_id, const std::string& at);
    void revoke_installation(const std::string& user_id, const std::string& installation_id, const std::string& at);
    std::vector<session_record> app_sessions(const std::string& user_id, std::int64_t now);

    void insert_refresh(const std::string& token_hash, const std::string& session_id, const std::string& at);
    std::optional<refresh_record> find_refresh(const std::string& token_hash);
    // Marks a token rotated; false when it already was (a concurrent rotation won).
    bool mark_rotated(const std::string& token_hash, const rotation_record& rotation);

    void insert_attempt(const std::string& state_hash, const attempt_record& attempt);
    // Removes and answers the attempt, so a state is used at most once.
    std::optional<attempt_record> take_attempt(const std::string& state_hash);
    void purge_expired(std::int64_t now);

    void insert_code(const std::string& code_hash, const code_record& code);
    // Marks a live, unused code used at `at` and answers it; nothing when the code is unknown,
    // expired or already used (by this caller or a concurrent one).
    std::optional<code_record> redeem_code(const std::string& code_hash, const std::string& at, std::int64_t now);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::auth
