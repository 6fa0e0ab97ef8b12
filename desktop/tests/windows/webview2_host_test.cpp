// The WebView2 host's event handlers, driven through small fakes of the SDK's own COM
// interfaces: what a request for the embedded origin is answered with, which posted
// messages reach the bridge, and where navigations may go.
#include <gtest/gtest.h>

#include <windows.h>

#include <WebView2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/lookup.hpp"
#include "lib/bridge_protocol.hpp"
#include "lib/commands.hpp"
#include "lib/dispatcher.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/webview2_environment.hpp"
#include "platform/windows/webview2_handlers.hpp"

namespace quillet::assets {
// The asset table both request tests serve from, wrapped in an embedded_asset_source.
asset_table fixture_assets();
}

namespace quillet::platform::windows {
namespace {

// IUnknown for a fake that lives on the test's stack: counted, never deleted.
template <typename Interface>
class fake_com : public Interface {
public:
    // m_iid is kept by reference, so the IID passed in must outlive the fake; each caller here
    // passes one of the SDK's global IID constants.
    explicit fake_com(const IID& iid) : m_iid(iid) {}
    // Answers only for IUnknown and the one wrapped interface, adding a reference on success as
    // COM requires, and clears the out-pointer when returning E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** object) override
    {
        if (IsEqualIID(requested, IID_IUnknown) || IsEqualIID(requested, m_iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    // Reaching zero frees nothing: the stack frame or unique_ptr that owns the fake does that, so
    // a handler that releases what it was given cannot destroy it early.
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; }

private:
    const IID& m_iid;
    // Starts at one for the owner's reference.
    ULONG m_references = 1;
};

// Returns a stream's whole content, or an empty string for null; rewinding first makes the result
// independent of where the producer left the position.
std::string read_stream(IStream* stream)
{
    std::string bytes;
    if (stream == nullptr) {
        return bytes;
    }
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    char buffer[4096];
    ULONG read = 0;
    // Read reports zero bytes at the end, which stops the loop; a failed read stops it too,
    // keeping what was read so far.
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) {
        bytes.append(buffer, read);
    }
    return bytes;
}

// ---- resource requests --------------------------------------------------------------

class fake_response final : public fake_com<ICoreWebView2WebResourceResponse> {
public:
    fake_response() : fake_com(IID_ICoreWebView2WebResourceResponse) {}
    // Set through put_StatusCode or by fake_environment at creation, and read by the tests
    // directly.
    int status = 0;
    // Headers and body are filled only by fake_environment; the Content and Headers accessors
    // below return E_NOTIMPL, so a host that used them would get a failure rather than these
    // values.
    std::string headers;
    std::string body;

    HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* value) override
    {
        *value = status;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int value) override
    {
        status = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }
};

// Only makes responses, keeping each so the test can read what the host put in it.
class fake_environment final : public fake_com<ICoreWebView2Environment> {
public:
    fake_environment() : fake_com(IID_ICoreWebView2Environment) {}
    // Owns every response it hands out, so the pointers held by the host and by
    // fake_resource_event stay valid until the environment is destroyed; each test declares it
    // before the event, so it outlives the event.
    std::vector<std::unique_ptr<fake_response>> made;

    HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2Controller(HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) override
    {
        return E_NOTIMPL;
    }
    // Copies status, headers (as UTF-8, empty for null) and the stream's bytes into a new fake at
    // once, so later changes to the stream do not show; the extra AddRef is the reference the
    // caller receives.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override
    {
        auto& created = made.emplace_back(std::make_unique<fake_response>());
        created->status = status;
        created->headers = headers != nullptr ? to_utf8_lossy(headers) : "";
        created->body = read_stream(content);
        created->AddRef();
        *response = created.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                             EventRegistrationToken*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }
};

class fake_request final : public fake_com<ICoreWebView2WebResourceRequest> {
public:
    // Holds the URI as UTF-8; get_Uri hands it out converted with to_wide_lossy through
    // co_task_copy.
    explicit fake_request(std::string uri) : fake_com(IID_ICoreWebView2WebResourceRequest), m_uri(std::move(uri)) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = co_task_copy(to_wide_lossy(m_uri));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }

private:
    std::string m_uri;
};

class fake_resource_event final : public fake_com<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    // The request lives inside the event, so its lifetime is the event's and get_Request needs no
    // allocation.
    explicit fake_resource_event(std::string uri)
        : fake_com(IID_ICoreWebView2WebResourceRequestedEventArgs), m_request(std::move(uri))
    {
    }
    // What the host answered with; null when it left the request to the web view.
    fake_response* answer = nullptr;

    // Adds a reference for the caller as a real getter would; the fake's Release frees nothing
    // anyway.
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override
    {
        m_request.AddRef();
        *request = &m_request;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override { return E_NOTIMPL; }
    // Keeps a plain observer pointer without AddRef, since environment.made owns the response; the
    // cast holds because the responses in these tests come from fake_environment.
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override
    {
        answer = static_cast<fake_response*>(response);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    // Each request here is reported as a document request.
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override
    {
        *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    }

private:
    fake_request m_request;
};

// Wraps both sides in CRLF so only a whole line matches, the first and last included: for headers
// A: 1 CRLF B: 2, the search for B: 2 finds CRLF B: 2 CRLF, while headers holding B: 22 would not
// match B: 2.
bool has_header_line(const std::string& headers, const std::string& line)
{
    return ("\r\n" + headers + "\r\n").find("\r\n" + line + "\r\n") != std::string::npos;
}

// The rows show that query and fragment are ignored, the host matches in upper case and with an
// explicit port 443, and percent-encoded dots or a backslash in the path give 404.
TEST(webview2_host_test, embedded_origin_requests_are_answered_from_the_assets_with_their_policy)
{
    const assets::embedded_asset_source source(assets::fixture_assets());
    const auto page = source.serve("/app.html");
    const auto script = source.serve("/assets/app.js");
    // page and script are the served_asset results the rows compare against; both must exist for
    // the table to test anything.
    ASSERT_TRUE(page && script);
    // The fixture page has an inline script, so its policy names that script's hash.
    ASSERT_NE(page->content_security_policy.find("'sha256-"), std::string::npos);

    struct row {
        std::string uri;
        int status;
        std::optional<served_asset> expected; // nullopt: a not-found answer
    };
    const row rows[] = {
        {"https://quillet.localhost/app.html", 200, page},
        {"https://quillet.localhost/app.html?from=tray#/track", 200, page},
        {"https://QUILLET.localhost:443/app.html", 200, page},
        {"https://quillet.localhost/assets/app.js", 200, script},
        // A path that could only climb out of the assets is not found, never a fallback page.
        {"https://quillet.localhost/assets/%2e%2e/%2e%2e/secret", 404, std::nullopt},
        {"https://quillet.localhost/a%5cb.html", 404, std::nullopt},
    };
    // A fresh environment and event per row keep made and answer to this row's single response.
    for (const auto& [uri, status, expected] : rows) {
        SCOPED_TRACE(uri);
        fake_environment environment;
        fake_resource_event event(uri);
        // S_OK even for 404: the host answers not-found itself instead of failing the handler.
        EXPECT_EQ(answer_resource_request(environment, event, &source), S_OK);
        // Each row's request, found or not, gets an answer set on the event.
        ASSERT_NE(event.answer, nullptr);
        EXPECT_EQ(event.answer->status, status);
        // nosniff is checked on each answer, the not-found ones included.
        EXPECT_TRUE(has_header_line(event.answer->headers, "X-Content-Type-Options: nosniff"));
        if (!expected) {
            // A not-found answer is plain text and carries no Content-Security-Policy.
            EXPECT_TRUE(has_header_line(event.answer->headers, "Content-Type: text/plain"));
            EXPECT_EQ(event.answer->headers.find("Content-Security-Policy"), std::string::npos);
            continue;
        }
        EXPECT_EQ(event.answer->body, expected->body);
        EXPECT_TRUE(has_header_line(event.answer->headers, "Content-Type: " + expected->content_type));
        // The policy header appears exactly when the asset has a policy, and then with the asset's
        // own value.
        if (expected->content_security_policy.empty()) {
            EXPECT_EQ(event.answer->headers.find("Content-Security-Policy"), std::string::npos);
        } else {
            EXPECT_TRUE(has_header_line(event.answer->headers,
                                        "Content-Security-Policy: " + expected->content_security_policy));
        }
    }
}

// Each URI fails one part of the origin match: another host, the embedded host as the start of a
// longer one, user info before it, and plain http.
TEST(webview2_host_test, requests_for_other_origins_are_left_to_the_web_view)
{
    const assets::embedded_asset_source source(assets::fixture_assets());
    for (const char* uri : {"https://example.com/app.html", "https://quillet.localhost.example.com/app.html",
                            "https://user@quillet.localhost/app.html", "http://quillet.localhost/app.html"}) {
        fake_environment environment;
        fake_resource_event event(uri);
        EXPECT_EQ(answer_resource_request(environment, event, &source), S_OK) << uri;
        // No answer is set and, per made, no response is even built, so the request is left as it
        // came.
        EXPECT_EQ(event.answer, nullptr) << uri;
        EXPECT_TRUE(environment.made.empty()) << uri;
    }
}

// ---- the shared environment ---------------------------------------------------------

using environment_completed = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

// shared_environment is given the function that starts creation; the fake stores the completion
// handler so the test decides when creation finishes.
TEST(webview2_host_test, every_window_gets_the_one_environment_which_is_made_once)
{
    fake_environment made;
    int creations = 0;
    com_ptr<environment_completed> completed;
    shared_environment shared([&](environment_completed* handler) {
        ++creations;
        // The handler is kept beyond this call, since Invoke only comes after two requests have
        // been made.
        completed = com_ptr<environment_completed>::retain(handler);
        return S_OK;
    });
    std::vector<ICoreWebView2Environment*> given;
    auto record = [&](HRESULT outcome, ICoreWebView2Environment* environment) {
        EXPECT_EQ(outcome, S_OK);
        given.push_back(environment);
    };
    ASSERT_TRUE(shared.request(record)); // the main window
    ASSERT_TRUE(shared.request(record)); // the popover, while the environment is being made
    // Both early requests are waiting: nothing is answered before creation completes, and
    // creations ends at 1, so only the first started it.
    EXPECT_TRUE(given.empty());
    ASSERT_TRUE(completed);
    // Completing hands the one environment to both waiting callbacks, in request order.
    completed->Invoke(S_OK, &made);
    // Once made, the environment is given straight away, without calling the creator again.
    ASSERT_TRUE(shared.request(record)); // a window made later gets it at once
    EXPECT_EQ(creations, 1);
    EXPECT_EQ(given, (std::vector<ICoreWebView2Environment*>{&made, &made, &made}));
}

// A creator failing at once makes request return false without calling its callback, and the next
// request tries creation again; a failure later reported through the handler reaches each waiting
// callback with a null environment.
TEST(webview2_host_test, a_failed_environment_reaches_every_waiting_window)
{
    // Used both as the creator's immediate failure and as the outcome reported later through the
    // handler.
    const HRESULT no_runtime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    int creations = 0;
    com_ptr<environment_completed> completed;
    shared_environment shared([&](environment_completed* handler) {
        ++creations;
        if (creations == 1) {
            return no_runtime; // could not even start: the request fails and a later one tries again
        }
        completed = com_ptr<environment_completed>::retain(handler);
        return S_OK;
    });
    std::vector<HRESULT> outcomes;
    auto record = [&](HRESULT outcome, ICoreWebView2Environment* environment) {
        EXPECT_EQ(environment, nullptr);
        outcomes.push_back(outcome);
    };
    EXPECT_FALSE(shared.request(record));
    ASSERT_TRUE(shared.request(record));
    // The third request joins the second's pending creation instead of starting another, so
    // creations ends at 2.
    ASSERT_TRUE(shared.request(record));
    ASSERT_TRUE(completed);
    completed->Invoke(no_runtime, nullptr);
    EXPECT_EQ(creations, 2);
    EXPECT_EQ(outcomes, (std::vector<HRESULT>{no_runtime, no_runtime}));
}

// ---- messages -----------------------------------------------------------------------

class fake_message_event final : public fake_com<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // A text of nullopt stands for a message posted as something other than a string.
    fake_message_event(std::string source, std::optional<std::string> text)
        : fake_com(IID_ICoreWebView2WebMessageReceivedEventArgs), m_source(std::move(source)), m_text(std::move(text))
    {
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override
    {
        *source = co_task_copy(to_wide_lossy(m_source));
        return S_OK;
    }
    // A string message comes back JSON-encoded through script_json and a non-string one as a fixed
    // JSON object, so the host sees JSON either way.
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override
    {
        *json = co_task_copy(to_wide_lossy(m_text ? script_json(*m_text) : "{\"not\":\"text\"}"));
        return S_OK;
    }
    // As WebView2 does: a message posted as anything but a string is not a string.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override
    {
        if (!m_text) {
            *text = nullptr;
            return E_INVALIDARG;
        }
        *text = co_task_copy(to_wide_lossy(*m_text));
        return S_OK;
    }

private:
    std::string m_source;
    std::optional<std::string> m_text;
};

// Per the rows, a reply comes only when the source is the embedded origin and the string starts
// with the run token and a newline; a missing or wrong token, another origin, a look-alike host or
// a non-string message all get none.
TEST(webview2_host_test, only_the_main_frame_of_the_embedded_origin_gets_a_reply)
{
    // Prefixes each accepted message, followed by a newline, ahead of the JSON call.
    const std::string token = "run-token-5f1c";
    const std::string call = R"({"id":7,"cmd":"ping","args":{}})";
    struct row {
        const char* what;
        std::string source;
        std::optional<std::string> text;
        int replies;
    };
    const row rows[] = {
        {"the page itself", "https://quillet.localhost/app.html", token + "\n" + call, 1},
        {"a sub-frame, which cannot read the token", "https://quillet.localhost/app.html", call, 0},
        {"a sub-frame guessing at the token", "https://quillet.localhost/app.html", "guess\n" + call, 0},
        {"another origin that learnt the token", "https://example.com/", token + "\n" + call, 0},
        {"a look-alike host", "https://quillet.localhost.example.com/", token + "\n" + call, 0},
        {"a message that is not text", "https://quillet.localhost/app.html", std::nullopt, 0},
    };
    command_table commands;
    // ping answers with pong, which the check on the single reply looks for.
    commands.add("ping", {}, [](const call_context&, const json&) -> result<json> { return json("pong"); });
    for (const auto& [what, source, text, expected] : rows) {
        SCOPED_TRACE(what);
        origin_policy origins(embedded_origin, "");
        // replies is filled under mutex by the bridge's reply sink and read only after the bridge
        // is gone at the end of the block.
        std::mutex mutex;
        std::vector<std::string> replies;
        {
            dispatcher bridge(commands, origins, [&](const std::string&, std::string script) {
                std::lock_guard lock(mutex);
                replies.push_back(std::move(script));
            });
            fake_message_event event(source, text);
            // Whatever receive_web_message passes on is forwarded to the dispatcher as a message
            // from the popover window, keeping its origin, frame kind and body.
            receive_web_message(event, token, [&](std::string origin, frame_kind frame, std::string body) {
                bridge.on_message(web_message{"popover", std::move(origin), frame, std::move(body)});
            });
            // drain is called while the bridge still exists, before its scope ends and replies is
            // read.
            bridge.drain();
        }
        ASSERT_EQ(static_cast<int>(replies.size()), expected);
        if (expected == 1) {
            EXPECT_NE(replies.front().find("pong"), std::string::npos) << replies.front();
        }
    }
}

// ---- navigation ---------------------------------------------------------------------

class fake_navigation_event final : public fake_com<ICoreWebView2NavigationStartingEventArgs> {
public:
    // Reports a fixed navigation id and never a redirect; cancelled records what the handler put.
    fake_navigation_event(std::string uri, BOOL by_user)
        : fake_com(IID_ICoreWebView2NavigationStartingEventArgs), m_uri(std::move(uri)), m_by_user(by_user)
    {
    }
    BOOL cancelled = FALSE;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = co_task_copy(to_wide_lossy(m_uri));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* by_user) override
    {
        *by_user = m_by_user;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override
    {
        *redirected = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override
    {
        *cancel = cancelled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override
    {
        cancelled = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override
    {
        *id = 1;
        return S_OK;
    }

private:
    std::string m_uri;
    BOOL m_by_user;
};

class fake_new_window_event final : public fake_com<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    fake_new_window_event(std::string uri, BOOL by_user)
        : fake_com(IID_ICoreWebView2NewWindowRequestedEventArgs), m_uri(std::move(uri)), m_by_user(by_user)
    {
    }
    BOOL handled = FALSE;

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = co_task_copy(to_wide_lossy(m_uri));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override
    {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override
    {
        *value = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* by_user) override
    {
        *by_user = m_by_user;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }

private:
    std::string m_uri;
    BOOL m_by_user;
};

// Per the rows, the main frame may stay on the embedded origin and a sub-frame may load
// about:srcdoc; outside https in either frame is cancelled and opened in the browser only when the
// user started it, mailto: likewise, while file: is cancelled and not opened even on a click.
TEST(webview2_host_test, navigations_stay_on_the_embedded_origin_and_clicked_links_open_in_the_browser)
{
    using enum navigation_kind;
    struct row {
        navigation_kind kind;
        std::string uri;
        BOOL by_user;
        bool cancelled;
        bool opened;
    };
    const row rows[] = {
        {main_frame, "https://quillet.localhost/app.html#/track", FALSE, false, false},
        {main_frame, "https://example.com/help", FALSE, true, false},
        {main_frame, "https://example.com/help", TRUE, true, true},
        {main_frame, "mailto:team@example.com", TRUE, true, true},
        {main_frame, "file:///C:/Windows/System32/calc.exe", TRUE, true, false},
        {sub_frame, "about:srcdoc", FALSE, false, false},
        {sub_frame, "https://example.com/ad", FALSE, true, false},
        {sub_frame, "https://example.com/ad", TRUE, true, true},
    };
    for (const auto& [kind, uri, by_user, cancelled, opened] : rows) {
        // The trace names frame kind and initiator, because several rows share the same URI.
        SCOPED_TRACE(uri + (kind == sub_frame ? " (sub-frame)" : "") + (by_user ? " by the user" : " by script"));
        std::vector<std::string> browser;
        fake_navigation_event event(uri, by_user);
        // The callback records what would be handed to the browser instead of opening anything.
        screen_navigation(event, kind, "", [&](const std::string& url) { browser.push_back(url); });
        // cancelled is a BOOL, so it is turned into bool before comparing.
        EXPECT_EQ(event.cancelled != FALSE, cancelled);
        EXPECT_EQ(browser, opened ? std::vector<std::string>{uri} : std::vector<std::string>{});
    }
}

// handled is set in each row, so the web view makes no window itself; only a user click on an
// outside https address reaches the browser, while the embedded origin and ms-settings: stay
// unopened even when clicked.
TEST(webview2_host_test, a_new_window_is_never_made_and_only_a_click_opens_the_browser)
{
    struct row {
        std::string uri;
        BOOL by_user;
        bool opened;
    };
    const row rows[] = {
        {"https://example.com/popup", TRUE, true},
        {"https://example.com/popup", FALSE, false},
        {"https://quillet.localhost/app.html", TRUE, false},
        {"ms-settings:privacy", TRUE, false},
    };
    for (const auto& [uri, by_user, opened] : rows) {
        SCOPED_TRACE(uri + (by_user ? " by the user" : " by script"));
        std::vector<std::string> browser;
        fake_new_window_event event(uri, by_user);
        screen_new_window(event, "", [&](const std::string& url) { browser.push_back(url); });
        EXPECT_TRUE(event.handled);
        EXPECT_EQ(browser, opened ? std::vector<std::string>{uri} : std::vector<std::string>{});
    }
}

} // namespace
} // namespace quillet::platform::windows
