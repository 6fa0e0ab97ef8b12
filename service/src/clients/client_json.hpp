#pragma once

#include "clients/client_repository.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quillet::service::clients {

// A client as lists and pickers read it.
nlohmann::json client_json(const client_record& c);

// A new client (`POST /clients`): the name as sent, and a currency only when one is given.
struct new_client {
    std::string name;
    std::optional<std::string> currency;
};
void from_json(const nlohmann::json& body, new_client& request);

} // namespace quillet::service::clients
