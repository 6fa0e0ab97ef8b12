#pragma once

#include "common/time.hpp"
#include "db/database.hpp"
#include "http/router.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::service {

namespace auth {
class auth_service;
}

namespace seed {
class context;
}

// What a resource is given to build its service.
struct resource_context {
    db::pool& pool;
    const clock& time;
    auth::auth_service& sign_in; // shared by every route; built by the server from its settings
};

// The demo and benchmark records a resource adds (`--seed demo|bench`), made after those of the
// resources named in `after`, whose ids they refer to. Adding must be idempotent.
struct resource_seed {
    void (*add)(seed::context&) = nullptr;
    std::vector<std::string_view> after;
};

// A resource of the API, how to build its routes and what it seeds. Each folder of src/ that is
// a resource describes itself with `describe_resource()` in its namespace, and is listed once in
// service/CMakeLists.txt.
struct resource {
    std::string_view name;
    std::function<std::vector<http::route>(const resource_context&)> routes;
    resource_seed seed = {};
};

// Every listed resource, in the order of the list.
const std::vector<resource>& resources();

// Routes whose handlers keep `service` alive.
template <typename Service>
std::vector<http::route> owning_routes(std::shared_ptr<Service> service, std::vector<http::route> (*declare)(Service&))
{
    auto routes = declare(*service);
    for (auto& r : routes)
        r.run = [service, run = std::move(r.run)](http::request_context& ctx) { run(ctx); };
    return routes;
}

} // namespace quillet::service
