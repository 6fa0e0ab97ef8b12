#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/asset_source.hpp"
#include "platform/window.hpp"
#include "platform/windows/web_origin.hpp"

namespace quillet::platform::windows {

// What a window's web view needs from its window.
struct web_host_context {
    HWND parent = nullptr;
    std::shared_ptr<const asset_source> assets;
    // Injected at document start into every main frame.
    std::string bridge_script;
    // Prefixed by the injected script to every message; a message without it came from
    // a sub-frame.
    std::string frame_token;
    // Accepted besides the embedded origin in development builds; empty otherwise.
    std::string dev_server_origin;
    // A message the page posted; called on the UI thread.
    std::function<void(std::string origin, frame_kind frame, std::string body)> on_message;
    // Links to other origins are opened in the system browser instead of the window.
    std::function<void(const std::string& url)> open_externally;
};

// One web view filling a window's client area. Every call is made on the UI thread.
class web_host {
public:
    virtual ~web_host() = default;
    // Loads `content_path` (e.g. "app.html") from the embedded origin.
    virtual status load(const std::string& content_path) = 0;
    virtual status evaluate_script(const std::string& script) = 0;
    virtual void fit(const RECT& client_area) = 0;
    virtual void focus() = 0;
};

using web_host_factory = std::function<result<std::unique_ptr<web_host>>(web_host_context context)>;

// A host without a web view: the window stays usable (shown, hidden, moved) while every
// page operation fails with `reason`.
std::unique_ptr<web_host> make_absent_web_host(std::string reason);

// The web view engine this build was made with: WebView2 when CMake had the SDK,
// otherwise a host that reports the web view as unavailable. With WebView2, fails with a
// message for the user (also shown to them) when the WebView2 runtime is not installed.
result<std::unique_ptr<web_host>> make_web_host(web_host_context context);

// Whether web views can be made on this computer: the WebView2 loader is beside the
// executable and finds an installed runtime. Always true for the stand-in host.
status web_view_runtime_available();

} // namespace quillet::platform::windows
