#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/opener.hpp"
#include "platform/platform.hpp"

namespace quillet::platform::linux_backend {

inline constexpr const char* embedded_scheme = "quillet";
inline constexpr const char* embedded_origin = "quillet://localhost";

// GTK windows, each holding one WebKitGTK web view that loads from the embedded assets
// under quillet://localhost (registered as a secure, CORS-enabled scheme, so the page
// is a secure context).
class gtk_window_system final : public window_system {
public:
    gtk_window_system(std::shared_ptr<const asset_source> assets, std::string bridge_script, std::string frame_token,
                      std::string dev_server_origin, opener& links);
    ~gtk_window_system() override;

    // What every window shares: the web context, the assets and the bridge script.
    struct context;

private:
    result<std::shared_ptr<window>> create_impl(const window_options& options, window_handlers handlers) override;
    std::shared_ptr<window> find_impl(const std::string& label) const override;
    result<rect> work_area_at_impl(position point) const override;

    std::shared_ptr<context> m_context;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<window>> m_windows;
};

} // namespace quillet::platform::linux_backend
