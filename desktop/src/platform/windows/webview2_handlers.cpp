/*
 * Implements the WebView2 event handlers as free functions over the SDK's argument interfaces.
 * Resource requests for the embedded origin are answered from the asset source. Posted texts are
 * split into a frame kind and a body by the frame token. Navigations and new-window requests are
 * judged by decide_navigation. Each handler takes its configuration as parameters and keeps no
 * state of its own.
 */
#include "platform/windows/webview2_handlers.hpp"

#include <shlwapi.h>

#include "platform/windows/com.hpp"
#include "platform/windows/text.hpp"

namespace quillet::platform::windows {
namespace {

navigation_request request_of(const co_string& uri, BOOL by_user, navigation_kind kind)
{
    // Anything not flagged as a user gesture is judged as started by script.
    return navigation_request{uri.utf8(), kind, by_user ? initiator::user_gesture : initiator::script};
}

// Applies the verdict's side effect; true when the web view must not go on.
bool follow(const navigation_request& request, std::string_view dev_server_origin, const link_opener& open_externally)
{
    const auto verdict = decide_navigation(request, dev_server_origin);
    // A block_and_open_externally verdict still cancels the navigation. The URL goes to the opener
    // only when one was given.
    if (verdict == navigation_verdict::block_and_open_externally && open_externally) {
        open_externally(request.url);
    }
    return verdict != navigation_verdict::proceed;
}

} // namespace

std::string embedded_response_headers(const served_asset& asset)
{
    // nosniff: a style sheet or script is taken for what its Content-Type says. The assets
    // are in the executable, so the web view's cache would only hold stale copies.
    std::string headers =
        "Content-Type: " + asset.content_type + "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store";
    if (!asset.content_security_policy.empty()) {
        headers += "\r\nContent-Security-Policy: " + asset.content_security_policy;
    }
    return headers;
}

HRESULT answer_resource_request(ICoreWebView2Environment& environment,
                                ICoreWebView2WebResourceRequestedEventArgs& event, const asset_source* assets)
{
    com_ptr<ICoreWebView2WebResourceRequest> request;
    // Returning S_OK without setting a response leaves the request to the web view's own handling;
    // the same happens for other origins below.
    if (FAILED(event.get_Request(request.put())) || !request) {
        return S_OK;
    }
    co_string uri;
    if (FAILED(request->get_Uri(uri.put()))) {
        return S_OK;
    }
    const auto path = embedded_path_of(uri.utf8());
    if (!path) {
        return S_OK;
    }
    std::optional<served_asset> asset;
    if (assets != nullptr) {
        asset = assets->serve(*path);
    }
    com_ptr<ICoreWebView2WebResourceResponse> response;
    HRESULT created = S_OK;
    if (asset) {
        // SHCreateMemStream copies the bytes into a new stream, so the asset's buffer need not
        // outlive the response. A null stream is reported as out of memory.
        com_ptr<IStream> body = com_ptr<IStream>::adopt(SHCreateMemStream(
            reinterpret_cast<const BYTE*>(asset->body.data()), static_cast<UINT>(asset->body.size())));
        if (!body) {
            return E_OUTOFMEMORY;
        }
        created = environment.CreateWebResourceResponse(
            body.get(), 200, L"OK", to_wide_lossy(embedded_response_headers(*asset)).c_str(), response.put());
    } else {
        created = environment.CreateWebResourceResponse(
            nullptr, 404, L"Not Found", L"Content-Type: text/plain\r\nX-Content-Type-Options: nosniff", response.put());
    }
    if (FAILED(created) || !response) {
        // A success code that still yields no response object is turned into E_FAIL.
        return FAILED(created) ? created : E_FAIL;
    }
    return event.put_Response(response.get());
}

void receive_web_message(ICoreWebView2WebMessageReceivedEventArgs& event, std::string_view frame_token,
                         const message_receiver& receive)
{
    co_string text;
    // A message that is not a string fails TryGetWebMessageAsString and is dropped.
    if (FAILED(event.TryGetWebMessageAsString(text.put())) || text.get() == nullptr) {
        return;
    }
    co_string source;
    event.get_Source(source.put());
    std::string body = text.utf8();
    // With token "abc", the text "abc\n{...}" becomes a main-frame message with body "{...}". An
    // empty token never marks any message as main frame.
    const std::string prefix = std::string(frame_token) + "\n";
    frame_kind frame = frame_kind::sub;
    if (!frame_token.empty() && body.compare(0, prefix.size(), prefix) == 0) {
        frame = frame_kind::main;
        body.erase(0, prefix.size());
    }
    if (receive) {
        receive(origin_of(source.utf8()), frame, std::move(body));
    }
}

void screen_navigation(ICoreWebView2NavigationStartingEventArgs& event, navigation_kind kind,
                       std::string_view dev_server_origin, const link_opener& open_externally)
{
    co_string uri;
    BOOL by_user = FALSE;
    if (FAILED(event.get_Uri(uri.put()))) {
        // A URI that cannot be read is cancelled rather than allowed.
        event.put_Cancel(TRUE);
        return;
    }
    // If this call fails, by_user stays FALSE and the request is judged as started by script.
    event.get_IsUserInitiated(&by_user);
    if (follow(request_of(uri, by_user, kind), dev_server_origin, open_externally)) {
        event.put_Cancel(TRUE);
    }
}

void screen_new_window(ICoreWebView2NewWindowRequestedEventArgs& event, std::string_view dev_server_origin,
                       const link_opener& open_externally)
{
    // The request is marked handled before anything else, so every path, including an unreadable
    // URI, opens no new web view.
    event.put_Handled(TRUE);
    co_string uri;
    BOOL by_user = FALSE;
    if (FAILED(event.get_Uri(uri.put()))) {
        return;
    }
    // follow's return value is ignored because no window is ever opened here; only its
    // external-opening side effect matters.
    event.get_IsUserInitiated(&by_user);
    (void)follow(request_of(uri, by_user, navigation_kind::new_window), dev_server_origin, open_externally);
}

} // namespace quillet::platform::windows
