#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace quillet::service::log {

enum class level {
    info,
    warn,
    error
};

// One line per event: `ts=… level=… event=… key=value …` on standard error. Values are quoted
// when they contain spaces or quotes. Callers never pass tokens, codes or secrets.
void write(level severity, std::string_view event,
           std::initializer_list<std::pair<std::string_view, std::string>> fields = {});

// Tests silence the log; production keeps it on.
void set_enabled(bool enabled);
// Sends lines to `sink` instead of standard error (an empty function restores standard error).
void set_sink(std::function<void(const std::string& line)> sink);

} // namespace quillet::service::log
