#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/shell_services.hpp"
#include "lib/managed_state.hpp"
#include "platform/platform.hpp"

namespace quillet {

enum class arg_type {
    string,
    boolean,
    unsigned_integer,
    recent_items,
    string_or_null
};
enum class presence {
    required,
    optional
};

struct arg_spec {
    std::string name;
    arg_type type = arg_type::string;
    presence need = presence::required;
};

// Who is calling: the label of the window whose main frame posted the call.
struct call_context {
    std::string window_label;
};

using command_handler = std::function<result<json>(const call_context& caller, const json& args)>;

// Which worker runs a command. Facility operations that may take minutes (update checks
// and downloads, running programs) have a worker of their own, so the quick commands
// never wait behind them.
enum class command_lane {
    quick,
    slow
};

// Named commands with their argument shapes. Arguments are checked before a handler
// runs, so a handler may read them without further type checks.
class command_table {
public:
    void add(std::string name, std::vector<arg_spec> args, command_handler handler,
             command_lane lane = command_lane::quick);
    bool contains(const std::string& name) const;
    // Unknown names are quick: they are answered at once with an error.
    command_lane lane_of(const std::string& name) const;
    std::vector<std::string> names() const;
    result<json> invoke(const call_context& caller, const std::string& name, const json& args) const;

private:
    struct entry {
        std::vector<arg_spec> args;
        command_handler handler;
        command_lane lane = command_lane::quick;
    };
    std::map<std::string, entry> m_entries;
};

// Checks `args` against `specs`; the error names the command and the argument.
status check_arguments(const std::string& command, const std::vector<arg_spec>& specs, const json& args);

// What the commands work on. Everything is shared by reference and outlives the table.
struct command_environment {
    managed_state& state;
    platform::facilities& platform;
    event_sink& events;
    shell_services_ref services;
    // Describes this computer; the backend's rules (Linux or Windows).
    std::function<json()> device_info;
    // The deep-link URLs this process has received, for deep_link:get_current.
    std::function<std::optional<std::vector<std::string>>()> current_deep_links;
};

inline constexpr const char* credential_service = "com.quillet.time";

// The twelve shell commands and the facility operations of the bridge.
command_table make_command_table(command_environment environment);

} // namespace quillet
