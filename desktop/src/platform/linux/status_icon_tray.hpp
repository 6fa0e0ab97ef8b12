#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/tray.hpp"

namespace quillet::platform::linux_backend {

// Tray icons through GtkStatusIcon (the XEmbed system tray of X11 desktops).
class status_icon_tray_system final : public tray_system {
private:
    result<std::shared_ptr<tray_icon>> create_impl(tray_options options) override;
    std::shared_ptr<tray_icon> find_impl(const std::string& id) const override;

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<tray_icon>> m_icons;
};

} // namespace quillet::platform::linux_backend
