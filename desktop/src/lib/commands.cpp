/*
 * Maps command names from the page to handlers. Each command_table entry holds the argument specs,
 * the handler and its lane. invoke refuses unknown names and arguments that fail check_arguments
 * before it calls the handler. make_command_table registers every command the shell answers,
 * turning platform and service results into JSON values or errors, with as_null for operations
 * that return only a status. A command whose service seam is null rejects with a "not available"
 * error. Commands registered with command_lane::slow report it through lane_of.
 */
#include "lib/commands.hpp"

#include "core/build_config.hpp"
#include "shortcut/visibility_mode.hpp"

namespace quillet {

namespace {

// The text completes an error such as "argument key must be a string"; the final return covers
// values outside the enum.
const char* describe(arg_type type)
{
    switch (type) {
    case arg_type::string:
        return "a string";
    case arg_type::boolean:
        return "a boolean";
    case arg_type::unsigned_integer:
        return "an unsigned integer";
    case arg_type::recent_items:
        return "an array of objects with string fields id and label";
    case arg_type::string_or_null:
        return "a string or null";
    }
    return "a valid value";
}

bool matches(arg_type type, const json& value)
{
    switch (type) {
    case arg_type::string:
        return value.is_string();
    case arg_type::boolean:
        return value.is_boolean();
    case arg_type::unsigned_integer:
        // Only JSON unsigned integers pass, so -3 and 2.5 are refused.
        return value.is_number_unsigned();
    case arg_type::recent_items:
        // Each element must be an object with string id and label fields; other fields are
        // allowed, and an empty array passes.
        if (!value.is_array()) {
            return false;
        }
        for (const auto& item : value) {
            if (!item.is_object() || !item.contains("id") || !item["id"].is_string() || !item.contains("label") ||
                !item["label"].is_string()) {
                return false;
            }
        }
        return true;
    case arg_type::string_or_null:
        return value.is_string() || value.is_null();
    }
    return false;
}

// A missing value and null both read as no value. A present value must already have been checked
// to be a string, since get throws otherwise.
std::optional<std::string> optional_string(const json& args, const char* name)
{
    auto found = args.find(name);
    if (found == args.end() || found->is_null()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// Turns an operation's status into the null result the page resolves with, or passes its error on
// unchanged.
result<json> as_null(const status& outcome)
{
    if (!outcome) {
        return outcome.failure();
    }
    return json(nullptr);
}

error not_available(const std::string& command)
{
    return make_error(command + " is not available in this build");
}

} // namespace

void command_table::add(std::string name, std::vector<arg_spec> args, command_handler handler, command_lane lane)
{
    // Adding a name that is already present replaces its entry.
    m_entries.insert_or_assign(std::move(name), entry{std::move(args), std::move(handler), lane});
}

bool command_table::contains(const std::string& name) const
{
    return m_entries.count(name) != 0;
}

command_lane command_table::lane_of(const std::string& name) const
{
    auto found = m_entries.find(name);
    // An unknown name reports the quick lane; invoke rejects it later.
    return found == m_entries.end() ? command_lane::quick : found->second.lane;
}

std::vector<std::string> command_table::names() const
{
    std::vector<std::string> out;
    for (const auto& [name, command] : m_entries) {
        out.push_back(name);
    }
    return out;
}

status check_arguments(const std::string& command, const std::vector<arg_spec>& specs, const json& args)
{
    if (!args.is_object()) {
        return make_error("command " + command + ": arguments must be an object");
    }
    // Specs are checked in order and the first failure is returned. Names in args that no spec
    // mentions are ignored, and an optional argument that is present must still match its type.
    for (const auto& spec : specs) {
        auto found = args.find(spec.name);
        if (found == args.end()) {
            if (spec.need == presence::required) {
                return make_error("command " + command + " missing required argument " + spec.name);
            }
            continue;
        }
        if (!matches(spec.type, *found)) {
            return make_error("command " + command + ": argument " + spec.name + " must be " + describe(spec.type));
        }
    }
    return ok();
}

result<json> command_table::invoke(const call_context& caller, const std::string& name, const json& args) const
{
    auto found = m_entries.find(name);
    if (found == m_entries.end()) {
        return make_error("unknown command " + name);
    }
    // The handlers below index args directly and read them with get, so they rely on this check
    // having passed: every required argument is present with its type by the time they run.
    if (auto checked = check_arguments(name, found->second.args, args); !checked) {
        return checked.failure();
    }
    return found->second.handler(caller, args);
}

command_table make_command_table(command_environment env)
{
    command_table table;
    auto& state = env.state;
    auto& platform = env.platform;
    // The seams are copied once and captured by value, so each handler keeps its own shared
    // pointers to them; a seam that is null here stays null in these handlers.
    auto services = env.services;

    // ---- credential store ----
    table.add("keychain_get", {{"key", arg_type::string}},
              [&platform](const call_context&, const json& args) -> result<json> {
                  auto secret = platform.credentials().get(credential_service, args["key"].get<std::string>());
                  if (!secret) {
                      return secret.failure();
                  }
                  // A missing entry resolves as null rather than as an error, so errors come only
                  // from a failing store.
                  return *secret ? json(**secret) : json(nullptr);
              });
    table.add("keychain_set", {{"key", arg_type::string}, {"value", arg_type::string}},
              [&platform](const call_context&, const json& args) {
                  return as_null(platform.credentials().set(credential_service, args["key"].get<std::string>(),
                                                            args["value"].get<std::string>()));
              });
    table.add("keychain_delete", {{"key", arg_type::string}}, [&platform](const call_context&, const json& args) {
        return as_null(platform.credentials().remove(credential_service, args["key"].get<std::string>()));
    });

    // ---- readiness, sign-in, device ----
    table.add("frontend_ready", {}, [&state](const call_context&, const json&) -> result<json> {
        state.health.mark_ready();
        return json(nullptr);
    });
    table.add("start_loopback", {}, [services](const call_context&, const json&) -> result<json> {
        // With no listener wired, the call is rejected with "start_loopback is not available in
        // this build".
        if (!services.sign_in) {
            return not_available("start_loopback");
        }
        auto port = services.sign_in->start();
        if (!port) {
            return port.failure();
        }
        // The port resolves as a JSON number.
        return json(*port);
    });
    // Runs programs on some platforms.
    table.add(
        "native_device_info", {},
        [device = env.device_info](const call_context&, const json&) -> result<json> { return device(); },
        command_lane::slow);

    // ---- timer mirror ----
    table.add("timer_get_state", {}, [&state](const call_context&, const json&) -> result<json> {
        auto snapshot = state.timer.snapshot();
        if (!snapshot) {
            return snapshot.failure();
        }
        json recents = json::array();
        for (const auto& item : snapshot->recents) {
            recents.push_back(json{{"id", item.id}, {"label", item.label}});
        }
        json out = json::object();
        out["recording"] = snapshot->recording;
        // When there is no label, null is sent, so the page always receives all four fields.
        out["label"] = snapshot->label ? json(*snapshot->label) : json(nullptr);
        out["elapsed_seconds"] = snapshot->elapsed_seconds;
        out["recents"] = std::move(recents);
        return out;
    });
    table.add("timer_set_recents", {{"items", arg_type::recent_items}},
              [&state, services](const call_context&, const json& args) -> result<json> {
                  std::vector<RecentItem> items;
                  for (const auto& item : args["items"]) {
                      // Items past max_recents are dropped without an error.
                      if (items.size() == max_recents) {
                          break;
                      }
                      items.push_back(RecentItem{item["id"].get<std::string>(), item["label"].get<std::string>()});
                  }
                  // The tray menu is rebuilt only after the store succeeds; a failed store leaves
                  // the tray as it was.
                  if (auto stored = state.timer.set_recents(std::move(items)); !stored) {
                      return stored.failure();
                  }
                  if (services.tray) {
                      services.tray->refresh_menu();
                  }
                  return json(nullptr);
              });
    table.add("timer_set_recording",
              {{"recording", arg_type::boolean}, {"label", arg_type::string_or_null, presence::optional}},
              [&state, services](const call_context&, const json& args) -> result<json> {
                  // A missing or null label stores no label.
                  auto stored =
                      state.timer.set_recording(args["recording"].get<bool>(), optional_string(args, "label"));
                  if (!stored) {
                      return stored.failure();
                  }
                  if (services.tray) {
                      // The status is refreshed before the menu, and both only after the store
                      // succeeded.
                      services.tray->refresh_status();
                      services.tray->refresh_menu();
                  }
                  return json(nullptr);
              });
    table.add("idle_set_threshold", {{"minutes", arg_type::unsigned_integer}},
              [&state](const call_context&, const json& args) -> result<json> {
                  // Always resolves null; the minutes are passed to the idle state as given.
                  state.idle.set_threshold_minutes(args["minutes"].get<std::uint64_t>());
                  return json(nullptr);
              });

    // ---- shortcut and visibility ----
    table.add("set_global_shortcut", {{"shortcut", arg_type::string}},
              [services](const call_context&, const json& args) -> result<json> {
                  if (!services.shortcut) {
                      return not_available("set_global_shortcut");
                  }
                  return as_null(services.shortcut->set_shortcut(args["shortcut"].get<std::string>()));
              });
    table.add("set_visibility_mode", {{"mode", arg_type::string}},
              [&platform](const call_context&, const json& args) -> result<json> {
                  shortcut::visibility_targets targets;
                  // The tray and the popover are handed over as lookups for apply_visibility_mode
                  // to call, rather than looked up here.
                  targets.find_tray = [&platform] { return platform.trays().find("main"); };
                  targets.find_popover = [&platform] { return platform.windows().find("popover"); };
                  return as_null(shortcut::apply_visibility_mode(args["mode"].get<std::string>(), targets));
              });

    // ---- facility operations ----
    table.add("autostart:enable", {},
              [&platform](const call_context&, const json&) { return as_null(platform.start_at_login().enable()); });
    table.add("autostart:disable", {},
              [&platform](const call_context&, const json&) { return as_null(platform.start_at_login().disable()); });
    table.add("autostart:is_enabled", {}, [&platform](const call_context&, const json&) -> result<json> {
        auto enabled = platform.start_at_login().is_enabled();
        if (!enabled) {
            return enabled.failure();
        }
        return json(*enabled);
    });
    table.add("opener:open_url", {{"url", arg_type::string}}, [&platform](const call_context&, const json& args) {
        return as_null(platform.urls().open_url(args["url"].get<std::string>()));
    });
    table.add(
        "updater:check", {{"target", arg_type::string, presence::optional}},
        [services](const call_context&, const json& args) -> result<json> {
            if (!services.updater) {
                return not_available("updater:check");
            }
            auto found = services.updater->check(optional_string(args, "target"));
            if (!found) {
                return found.failure();
            }
            // When no update is available the result is null. Date and body are left out of the
            // object, not set to null, when they are absent.
            if (!*found) {
                return json(nullptr);
            }
            json out = json::object();
            out["version"] = (*found)->version;
            if ((*found)->date) {
                out["date"] = *(*found)->date;
            }
            if ((*found)->body) {
                out["body"] = *(*found)->body;
            }
            return out;
        },
        command_lane::slow);
    table.add(
        "updater:download_and_install", {},
        [services, &events = env.events](const call_context&, const json&) {
            if (!services.updater) {
                // The explicit result<json> gives this return the same type as as_null's, which
                // the lambda's deduced return type requires.
                return result<json>(not_available("updater:download_and_install"));
            }
            // Each progress payload the updater reports is emitted to the page as an
            // "updater:progress" event; the call resolves only when download_and_install returns.
            return as_null(services.updater->download_and_install(
                [&events](const json& progress) { events.emit("updater:progress", progress); }));
        },
        command_lane::slow);
    table.add(
        "process:restart", {},
        [&platform](const call_context&, const json&) { return as_null(platform.processes().restart()); },
        command_lane::slow);
    table.add("app:version", {},
              [](const call_context&, const json&) -> result<json> { return json(config::version); });
    // Shared by the window commands: finds the window the call came from by its label and applies
    // the action to it, rejecting the call when no window has that label.
    auto with_caller = [&platform](const call_context& caller, auto&& action) -> result<json> {
        auto target = platform.windows().find(caller.window_label);
        if (!target) {
            return make_error("window " + caller.window_label + " not found");
        }
        return as_null(action(*target));
    };
    table.add("window:hide", {}, [with_caller](const call_context& caller, const json&) {
        return with_caller(caller, [](platform::window& target) { return target.hide(); });
    });
    table.add("window:start_dragging", {}, [with_caller](const call_context& caller, const json&) {
        return with_caller(caller, [](platform::window& target) { return target.start_dragging(); });
    });
    table.add("window:set_title", {{"title", arg_type::string}},
              [with_caller](const call_context& caller, const json& args) {
                  // The title is read before the lookup; the inner lambda takes it by reference
                  // because it runs within this call.
                  const auto title = args["title"].get<std::string>();
                  return with_caller(caller, [&title](platform::window& target) { return target.set_title(title); });
              });
    table.add("deep_link:get_current", {},
              [current = env.current_deep_links](const call_context&, const json&) -> result<json> {
                  // An unset hook and an empty list both resolve as null; otherwise the page
                  // receives the URLs as an array.
                  auto urls = current ? current() : std::nullopt;
                  if (!urls || urls->empty()) {
                      return json(nullptr);
                  }
                  return json(*urls);
              });
    return table;
}

} // namespace quillet
