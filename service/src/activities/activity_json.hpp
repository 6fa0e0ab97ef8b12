/*
 * Declares the JSON serializers for activity records and entry-type records.
 */
#pragma once

#include "activities/activity_repository.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::activities {

nlohmann::json activity_json(const activity_record& activity);
nlohmann::json entry_type_json(const entry_type_record& type);

} // namespace quillet::service::activities
