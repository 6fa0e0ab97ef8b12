/*
 * Formats key=value event lines and hands each line to a replaceable sink, or to standard error
 * when no sink is set. Lines are built outside the lock, and only the hand-off is serialised, so
 * lines from different threads never interleave.
 */
#include "common/log.hpp"

#include "common/time.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace quillet::service::log {

namespace {
std::atomic<bool> g_enabled{true};
std::mutex g_mutex;
std::function<void(const std::string&)> g_sink;

void append_value(std::string& line, std::string_view value)
{
    // Empty values are quoted so that they stay visible. A tab forces quotes but is kept as it is,
    // while newline and carriage return both become a backslash and n.
    const bool quote = value.empty() || value.find_first_of(" \"=\n\r\t") != std::string_view::npos;
    if (!quote) {
        line.append(value);
        return;
    }
    line.push_back('"');
    for (char c : value) {
        if (c == '"' || c == '\\')
            line.push_back('\\');
        if (c == '\n' || c == '\r') {
            line.append("\\n");
            continue;
        }
        line.push_back(c);
    }
    line.push_back('"');
}
} // namespace

void set_enabled(bool enabled)
{
    g_enabled = enabled;
}

void set_sink(std::function<void(const std::string& line)> sink)
{
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}

void write(level severity, std::string_view event,
           std::initializer_list<std::pair<std::string_view, std::string>> fields)
{
    if (!g_enabled)
        return;
    std::string line = "ts=" + to_iso8601(std::chrono::system_clock::now()) + " level=";
    line += severity == level::info ? "info" : severity == level::warn ? "warn" : "error";
    line += " event=";
    append_value(line, event);
    for (const auto& [key, value] : fields) {
        line.push_back(' ');
        line.append(key);
        line.push_back('=');
        append_value(line, value);
    }
    line.push_back('\n');
    // A sink must not call write itself, since the mutex is not recursive and the call would
    // deadlock.
    std::lock_guard lock(g_mutex);
    if (g_sink)
        g_sink(line);
    else
        std::fputs(line.c_str(), stderr);
}

} // namespace quillet::service::log
