#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::service::http {

// A field of a partial update: absent, present with null, or present with a value.
template <typename T>
struct patch_field {
    bool present = false;
    std::optional<T> value;
};

// Parses a request body that must be one JSON object.
nlohmann::json parse_json_object(const std::string& body);

// Reads fields of a JSON object by name and type, refusing names it was not told about.
class object_reader {
public:
    object_reader(const nlohmann::json& object, std::initializer_list<std::string_view> allowed);

    std::string required_string(std::string_view name, std::size_t max_length = 1000) const;
    std::optional<std::string> optional_string(std::string_view name, std::size_t max_length = 1000) const;
    patch_field<std::string> nullable_string(std::string_view name, std::size_t max_length = 1000) const;
    patch_field<std::int64_t> nullable_integer(std::string_view name, std::int64_t min, std::int64_t max) const;
    std::optional<std::int64_t> optional_integer(std::string_view name, std::int64_t min, std::int64_t max) const;
    std::optional<bool> optional_bool(std::string_view name) const;
    // The array under `name`, or nullptr when absent.
    const nlohmann::json* optional_array(std::string_view name) const;
    const nlohmann::json* optional_object(std::string_view name) const;
    bool has(std::string_view name) const;

private:
    const nlohmann::json* find(std::string_view name) const;
    const nlohmann::json& m_object;
};

} // namespace quillet::service::http
