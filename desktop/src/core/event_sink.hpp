#pragma once

#include <string_view>

#include "core/json.hpp"

namespace quillet {

// Pushes a named event with a JSON payload to every window's main frame. Safe from any
// thread; delivery failures are not reported (events are fire and forget).
class event_sink {
public:
    virtual ~event_sink() = default;
    virtual void emit(std::string_view event, const json& payload) = 0;
};

} // namespace quillet
