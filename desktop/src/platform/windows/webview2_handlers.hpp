#pragma once

// What the WebView2 host does with the web view's events, apart from the web view itself,
// so each handler can be driven with any implementation of the SDK's interfaces. The
// decisions are the shared ones: assets and their policy from the asset source, where a
// frame may go from decide_navigation.
#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/asset_source.hpp"
#include "platform/window.hpp"
#include "platform/windows/web_origin.hpp"

namespace quillet::platform::windows {

// The header lines of an answer from the embedded assets, joined with CRLF as
// CreateWebResourceResponse takes them.
std::string embedded_response_headers(const served_asset& asset);

// WebResourceRequested: answers a request for the embedded origin from `assets` (404 for
// a path they do not have); requests for other origins are left to the web view.
HRESULT answer_resource_request(ICoreWebView2Environment& environment,
                                ICoreWebView2WebResourceRequestedEventArgs& event, const asset_source* assets);

using message_receiver = std::function<void(std::string origin, frame_kind frame, std::string body)>;

// WebMessageReceived: the injected script puts the frame token and a line break before
// every text it posts; a text without them came from a frame that cannot read the token.
// Anything but a text is never a bridge call and is dropped.
void receive_web_message(ICoreWebView2WebMessageReceivedEventArgs& event, std::string_view frame_token,
                         const message_receiver& receive);

using link_opener = std::function<void(const std::string& url)>;

// NavigationStarting and FrameNavigationStarting: cancels what decide_navigation refuses
// and hands links the user asked for to `open_externally`.
void screen_navigation(ICoreWebView2NavigationStartingEventArgs& event, navigation_kind kind,
                       std::string_view dev_server_origin, const link_opener& open_externally);

// NewWindowRequested: never a new web view (the page's window.open gets null); a link the
// user asked for goes to `open_externally`.
void screen_new_window(ICoreWebView2NewWindowRequestedEventArgs& event, std::string_view dev_server_origin,
                       const link_opener& open_externally);

} // namespace quillet::platform::windows
