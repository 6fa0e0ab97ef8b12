#pragma once

#include "favourites/favourite_repository.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quillet::service::favourites {

// A favourite as the API answers it, with whether its combination is billable and, when it can no
// longer be used, why.
nlohmann::json favourite_json(const favourite_record& f, bool billable,
                              const std::optional<std::string>& unavailable_reason);

} // namespace quillet::service::favourites
