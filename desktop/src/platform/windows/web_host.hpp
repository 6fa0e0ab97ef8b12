#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/asset_source.hpp"
#include "platform/window.hpp"

namespace quillet::platform::windows {

// The origin the embedded web client is served from inside the web view.
inline constexpr const char* embedded_origin = "https://quillet.localhost";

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

// The web view engine this build was made with: WebView2 when CMake was given the SDK,
// otherwise a host that reports the web view as unavailable.
result<std::unique_ptr<web_host>> make_web_host(web_host_context context);

// Scheme, host and (non-default) port of a URL: "https://quillet.localhost" for
// "https://quillet.localhost/app.html?x". Empty when the URL has no authority.
std::string origin_of(const std::string& url);
// The path and query of a URL on the embedded origin ("/app.html?x"); nullopt for other origins.
std::optional<std::string> embedded_path_of(const std::string& url);

} // namespace quillet::platform::windows
