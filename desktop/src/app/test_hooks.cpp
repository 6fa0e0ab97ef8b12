#include "app/test_hooks.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/shell.hpp"

namespace quillet::assets {
asset_table integration_assets();
}

namespace quillet::test_hooks {

std::optional<assets::asset_table> asset_table_override()
{
    const char* choice = std::getenv("QUILLET_TEST_ASSETS");
    if (choice && std::string(choice) == "integration") {
        return assets::integration_assets();
    }
    return std::nullopt;
}

void install(shell& app)
{
    // The page reports what it observed; the test reads standard error.
    app.add_command("test:report", {{"line", arg_type::string}}, [](const call_context& caller, const json& args) -> result<json> {
        std::fprintf(stderr, "[test] %s %s\n", caller.window_label.c_str(), args["line"].get<std::string>().c_str());
        std::fflush(stderr);
        return json(nullptr);
    });
    // Lets the page ask for an event, to prove delivery end to end.
    app.add_command("test:emit", {{"event", arg_type::string}}, [&app](const call_context&, const json& args) -> result<json> {
        app.emit(args["event"].get<std::string>(), args.contains("payload") ? args["payload"] : json(nullptr));
        return json(nullptr);
    });
    install_driver(app);
}

} // namespace quillet::test_hooks
