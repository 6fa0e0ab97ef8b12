#pragma once

#include <nlohmann/json.hpp>

namespace quillet {

// Ordered keys: results are serialised in the field order the contract lists.
using json = nlohmann::ordered_json;

} // namespace quillet
