#include "app/test_hooks.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/shell.hpp"
#include "self_heal/updater.hpp"

namespace quillet::assets {
asset_table integration_assets();
asset_table broken_assets();
} // namespace quillet::assets

namespace quillet::test_hooks {

namespace {

const char* variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

void print_finding(const std::string& window, const std::string& line)
{
    std::fprintf(stderr, "[test] %s %s\n", window.c_str(), line.c_str());
    std::fflush(stderr);
}

} // namespace

std::optional<assets::asset_table> asset_table_override()
{
    const char* choice = variable("QUILLET_TEST_ASSETS");
    if (!choice) {
        return std::nullopt;
    }
    const std::string name(choice);
    if (name == "integration") {
        return assets::integration_assets();
    }
    // A page that fails before it reports readiness, as a broken release would.
    if (name == "broken") {
        return assets::broken_assets();
    }
    return std::nullopt;
}

update_settings update_settings_override(update_settings settings)
{
    if (const char* origin = variable("QUILLET_TEST_UPDATE_ORIGIN")) {
        settings.endpoint = std::string(origin) + std::string(self_heal::manifest_path);
    }
    if (const char* key = variable("QUILLET_TEST_UPDATE_PUBKEY")) {
        settings.public_key = key;
    }
    return settings;
}

void install(shell& app)
{
    // The page reports what it observed; the test reads standard error.
    app.add_command("test:report", {{"line", arg_type::string}},
                    [](const call_context& caller, const json& args) -> result<json> {
                        print_finding(caller.window_label, args["line"].get<std::string>());
                        return json(nullptr);
                    });
    // Lets the page ask for an event, to prove delivery end to end.
    app.add_command(
        "test:emit", {{"event", arg_type::string}}, [&app](const call_context&, const json& args) -> result<json> {
            app.emit(args["event"].get<std::string>(), args.contains("payload") ? args["payload"] : json(nullptr));
            return json(nullptr);
        });
    // A test acts in the pages through the driver socket.
    install_driver(app);
}

} // namespace quillet::test_hooks
