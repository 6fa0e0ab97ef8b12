#include "app/signed_updates.hpp"

#include "self_heal/minisign.hpp"
#include "self_heal/updater.hpp"

namespace quillet {

update_parts make_signed_updates(const update_settings& settings, platform::updater_transport& transport)
{
    // The service refers to the engine, so both live as long as the last part holding them.
    struct engine_and_service {
        engine_and_service(self_heal::updater_config config, platform::updater_transport& transport)
            : engine(std::move(config), transport)
        {
        }
        self_heal::updater engine;
        self_heal::update_service service{engine};
    };
    auto both = std::make_shared<engine_and_service>(
        self_heal::updater_config{settings.endpoint, settings.public_key, settings.current_version, settings.target},
        transport);
    update_parts parts;
    parts.service = std::shared_ptr<updater_service>(both, &both->service);
    parts.find_version = [both] { return both->service.find_version(); };
    parts.install_found = [both] { return both->service.install_found(); };
    // A build whose key cannot be read could never accept an update, so it does not start.
    parts.install = [key = settings.public_key]() -> status {
        if (auto parsed = self_heal::minisign::parse_public_key(key); !parsed) {
            return make_error("the built-in update public key is not valid: " + parsed.error_text());
        }
        return ok();
    };
    return parts;
}

} // namespace quillet
