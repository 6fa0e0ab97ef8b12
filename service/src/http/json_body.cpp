/*
 * Turns a request body into one JSON object and reads its fields by name with type and size
 * checks, throwing bad_request with a message naming the field on the first problem. object_reader
 * refuses any key outside the allowed list as soon as it is built. Each getter then looks the key
 * up, treats absence as empty and refuses the wrong type. The nullable getters add a third state
 * for an explicit null and pass present values on to the optional getters for their checks. The
 * reader holds a reference, so the object must outlive it.
 */
#include "http/json_body.hpp"

#include "http/api_error.hpp"

#include <algorithm>

namespace quillet::service::http {

namespace {
std::string field_name(std::string_view name)
{
    return "`" + std::string(name) + "`";
}

// Length in characters, so a limit means the same for every script.
std::size_t utf8_length(const std::string& text)
{
    // Every byte except UTF-8 continuation bytes (10xxxxxx) is counted, so "né", three bytes in
    // UTF-8, counts as 2.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}
} // namespace

nlohmann::json parse_json_object(const std::string& body)
{
    if (body.empty())
        throw bad_request("invalid_json", "Request body must be a JSON object.");
    // With exceptions turned off, malformed text yields a discarded value instead of throwing.
    nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded())
        throw bad_request("invalid_json", "Request body is not valid JSON.");
    if (!parsed.is_object())
        throw bad_request("invalid_json", "Request body must be a JSON object.");
    return parsed;
}

object_reader::object_reader(const nlohmann::json& object, std::initializer_list<std::string_view> allowed)
    : m_object(object)
{
    // Only the first unknown key met is reported; an empty allowed list refuses every non-empty
    // object.
    for (const auto& [key, value] : object.items()) {
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
            throw bad_request("unknown_field", "Unknown field " + field_name(key) + ".");
        }
    }
}

const nlohmann::json* object_reader::find(std::string_view name) const
{
    auto it = m_object.find(std::string(name));
    return it == m_object.end() ? nullptr : &*it;
}

bool object_reader::has(std::string_view name) const
{
    return find(name) != nullptr;
}

std::string object_reader::required_string(std::string_view name, std::size_t max_length) const
{
    // A present value of the wrong type or length throws from optional_string with its own code;
    // only absence gives missing_field.
    auto value = optional_string(name, max_length);
    if (!value)
        throw bad_request("missing_field", "Field " + field_name(name) + " is required.");
    return *value;
}

std::optional<std::string> object_reader::optional_string(std::string_view name, std::size_t max_length) const
{
    const auto* v = find(name);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw bad_request("invalid_type", "Field " + field_name(name) + " must be a string.");
    auto text = v->get<std::string>();
    if (utf8_length(text) > max_length) {
        throw bad_request("too_long", "Field " + field_name(name) + " must be at most " + std::to_string(max_length) +
                                          " characters.");
    }
    return text;
}

patch_field<std::string> object_reader::nullable_string(std::string_view name, std::size_t max_length) const
{
    const auto* v = find(name);
    if (!v)
        return {};
    // Absent gives present = false and null gives present = true with no value, so a caller can
    // tell "leave as is" from "clear".
    if (v->is_null())
        return {true, std::nullopt};
    return {true, optional_string(name, max_length)};
}

std::optional<std::int64_t> object_reader::optional_integer(std::string_view name, std::int64_t min,
                                                            std::int64_t max) const
{
    const auto* v = find(name);
    if (!v)
        return std::nullopt;
    if (!v->is_number_integer())
        throw bad_request("invalid_type", "Field " + field_name(name) + " must be an integer.");
    // Unsigned values above the signed range are refused rather than wrapped.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
        throw bad_request("out_of_range", "Field " + field_name(name) + " is out of range.");
    }
    // Past the check above, an unsigned value is at most max, so reading it as signed cannot wrap.
    const auto n = v->get<std::int64_t>();
    if (n < min || n > max)
        throw bad_request("out_of_range", "Field " + field_name(name) + " is out of range.");
    return n;
}

patch_field<std::int64_t> object_reader::nullable_integer(std::string_view name, std::int64_t min,
                                                          std::int64_t max) const
{
    const auto* v = find(name);
    if (!v)
        return {};
    if (v->is_null())
        return {true, std::nullopt};
    return {true, optional_integer(name, min, max)};
}

std::optional<bool> object_reader::optional_bool(std::string_view name) const
{
    const auto* v = find(name);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        throw bad_request("invalid_type", "Field " + field_name(name) + " must be true or false.");
    return v->get<bool>();
}

const nlohmann::json* object_reader::optional_array(std::string_view name) const
{
    const auto* v = find(name);
    if (!v)
        return nullptr;
    if (!v->is_array())
        throw bad_request("invalid_type", "Field " + field_name(name) + " must be a list.");
    // The pointer points into the reader's object and stays valid only while that object lives.
    return v;
}

const nlohmann::json* object_reader::optional_object(std::string_view name) const
{
    const auto* v = find(name);
    if (!v)
        return nullptr;
    if (!v->is_object())
        throw bad_request("invalid_type", "Field " + field_name(name) + " must be an object.");
    return v;
}

} // namespace quillet::service::http
