#pragma once

#include "favourites/favourite_repository.hpp"
#include "http/json_body.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::favourites {

// A favourite as the API answers it, with whether its combination is billable and, when it can no
// longer be used, why.
nlohmann::json favourite_json(const favourite_record& f, bool billable,
                              const std::optional<std::string>& unavailable_reason);

// A new favourite (`POST /favourites`); no label is an empty one.
struct favourite_request {
    std::string project_id;
    std::string task_id;
    std::optional<std::string> phase_id;
    std::optional<std::int64_t> default_duration_seconds;
    std::optional<std::string> notes;
    std::string label;
};
void from_json(const nlohmann::json& body, favourite_request& request);

// A new label (`PATCH /favourites/{id}`); the field must be there, null clears the label.
struct favourite_label {
    http::patch_field<std::string> label;
};
void from_json(const nlohmann::json& body, favourite_label& request);

// Every favourite of the person in their new order (`POST /favourites/reorder`).
struct favourite_order {
    std::vector<std::string> ids;
};
void from_json(const nlohmann::json& body, favourite_order& request);

} // namespace quillet::service::favourites
