/*
 * Converts clients to JSON and reads a new client from a request body.
 */
#include "clients/client_json.hpp"

#include "common/json_values.hpp"
#include "http/json_body.hpp"

namespace quillet::service::clients {

nlohmann::json client_json(const client_record& c)
{
    return {
        {"id", c.id},
        {"name", c.name},
        {"isActive", c.is_active},
        {"currency", nullable(c.currency)},
    };
}

void from_json(const nlohmann::json& body, new_client& request)
{
    // The reader is limited to the name and currency keys.
    const http::object_reader reader(body, {"name", "currency"});
    // A missing name becomes an empty string, and a name may be up to 200 characters.
    request.name = reader.optional_string("name", 200).value_or("");
    // The currency may be null or absent, and when given it is at most 3 characters.
    request.currency = reader.nullable_string("currency", 3).value;
}

} // namespace quillet::service::clients
