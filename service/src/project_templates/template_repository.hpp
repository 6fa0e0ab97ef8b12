#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::project_templates {

struct template_record {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::string visibility; // "personal" or "shared"
    std::string owner_id;
    std::string definition; // JSON text
    std::int64_t current_version = 1;
    std::optional<std::string> last_used_at;
    std::optional<std::string> archived_at;
};

enum class template_status {
    active,
    archived,
    all
};

// A finished instantiation: the retry key's request and the project it made.
struct instantiation_record {
    std::string template_id;
    std::string project_id;
    std::string request_fingerprint;
};

// Templates a person may use are the organisation's shared ones and their own personal ones.
class template_repository {
public:
    explicit template_repository(db::connection& conn) : m_conn(conn) {}

    std::vector<template_record> list(const std::string& org_id, const std::string& user_id, template_status status);
    std::optional<template_record> find(const std::string& org_id, const std::string& user_id,
                                        const std::string& template_id);
    void insert(const std::string& org_id, const template_record& t, const std::string& now);
    void set_archived(const std::string& org_id, const std::string& template_id, const std::string& at);
    void mark_used(const std::string& org_id, const std::string& template_id, const std::string& at);

    std::optional<instantiation_record> find_instantiation(const std::string& org_id, const std::string& key);
    // Claims the retry key for `project_id`; false when the key was claimed already.
    bool claim_instantiation(const std::string& org_id, const std::string& key, const instantiation_record& made,
                             const std::string& user_id, const std::string& now);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::project_templates
