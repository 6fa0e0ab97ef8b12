#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace quillet::service {

// An optional value as JSON, null when absent.
template <typename T>
nlohmann::json nullable(const std::optional<T>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json();
}

} // namespace quillet::service
