// The web view of a window, on Microsoft WebView2. Compiled only when CMake is given the
// WebView2 SDK (QUILLET_WEBVIEW2_SDK); written against the SDK's documented COM interfaces.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <type_traits>

#include "core/build_config.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/web_host.hpp"

namespace quillet::platform::windows {
namespace {

// Owns one reference to a COM object.
template <typename Interface>
class com_ptr {
public:
    com_ptr() = default;
    com_ptr(const com_ptr& other) : m_pointer(other.m_pointer) { add_ref(); }
    com_ptr& operator=(const com_ptr& other)
    {
        com_ptr copy(other);
        std::swap(m_pointer, copy.m_pointer);
        return *this;
    }
    ~com_ptr() { reset(); }
    static com_ptr retain(Interface* pointer)
    {
        com_ptr owned;
        owned.m_pointer = pointer;
        owned.add_ref();
        return owned;
    }
    void reset()
    {
        if (m_pointer != nullptr) {
            m_pointer->Release();
            m_pointer = nullptr;
        }
    }
    Interface** put()
    {
        reset();
        return &m_pointer;
    }
    Interface* get() const { return m_pointer; }
    Interface* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    void add_ref()
    {
        if (m_pointer != nullptr) {
            m_pointer->AddRef();
        }
    }
    Interface* m_pointer = nullptr;
};

// A string the web view allocated; freed with CoTaskMemFree.
class co_string {
public:
    ~co_string() { CoTaskMemFree(m_text); }
    LPWSTR* put() { return &m_text; }
    std::string utf8() const { return m_text != nullptr ? to_utf8_lossy(m_text) : std::string(); }

private:
    LPWSTR m_text = nullptr;
};

// A completion or event handler: one Invoke method forwarded to a function.
template <typename Interface, typename... Arguments>
class callback final : public Interface {
public:
    callback(const IID& iid, std::function<HRESULT(Arguments...)> work) : m_iid(iid), m_work(std::move(work)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(requested, IID_IUnknown) || IsEqualIID(requested, m_iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return m_work(arguments...); }

private:
    const IID& m_iid;
    std::function<HRESULT(Arguments...)> m_work;
    std::atomic<ULONG> m_references{1};
};

template <typename Interface, typename... Arguments>
com_ptr<Interface> make_callback(const IID& iid, std::type_identity_t<std::function<HRESULT(Arguments...)>> work)
{
    com_ptr<Interface> handler;
    *handler.put() = new callback<Interface, Arguments...>(iid, std::move(work));
    return handler;
}

// %LOCALAPPDATA%\com.quillet.time\WebView2: the web view's profile must be writable,
// which the installation folder is not.
std::wstring user_data_folder()
{
    PWSTR base = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base))) {
        folder = std::wstring(base) + L"\\" + to_wide_lossy(config::identifier) + L"\\WebView2";
    }
    CoTaskMemFree(base);
    return folder;
}

class webview2_host final : public web_host {
public:
    explicit webview2_host(web_host_context context) : m_context(std::move(context)) {}

    ~webview2_host() override
    {
        if (m_controller) {
            m_controller->Close();
        }
    }

    status start()
    {
        // WebView2 lives in a single-threaded apartment on the UI thread.
        const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(apartment) && apartment != RPC_E_CHANGED_MODE) {
            return hresult_error("CoInitializeEx", apartment);
        }
        const std::wstring profile = user_data_folder();
        auto on_environment = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                            ICoreWebView2Environment*>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [this](HRESULT outcome, ICoreWebView2Environment* environment) -> HRESULT {
                if (FAILED(outcome) || environment == nullptr) {
                    fail("the WebView2 runtime could not start", outcome);
                    return S_OK;
                }
                m_environment = com_ptr<ICoreWebView2Environment>::retain(environment);
                auto on_controller = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                                   ICoreWebView2Controller*>(
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                    [this](HRESULT created, ICoreWebView2Controller* controller) -> HRESULT {
                        if (FAILED(created) || controller == nullptr) {
                            fail("the web view could not be created", created);
                            return S_OK;
                        }
                        attach(controller);
                        return S_OK;
                    });
                const HRESULT requested =
                    m_environment->CreateCoreWebView2Controller(m_context.parent, on_controller.get());
                if (FAILED(requested)) {
                    fail("the web view could not be created", requested);
                }
                return S_OK;
            });
        const HRESULT started = CreateCoreWebView2EnvironmentWithOptions(
            nullptr, profile.empty() ? nullptr : profile.c_str(), nullptr, on_environment.get());
        if (FAILED(started)) {
            return hresult_error("the WebView2 runtime is not available", started);
        }
        return ok();
    }

    status load(const std::string& content_path) override
    {
        std::string url = std::string(embedded_origin) + "/" + content_path;
        if (!m_webview) {
            // Creation is asynchronous; the page loads as soon as the web view exists.
            m_pending_url = std::move(url);
            return ok();
        }
        const HRESULT navigated = m_webview->Navigate(to_wide_lossy(url).c_str());
        return SUCCEEDED(navigated) ? ok() : hresult_error("Navigate", navigated);
    }

    status evaluate_script(const std::string& script) override
    {
        if (m_failure) {
            return make_error(*m_failure);
        }
        if (!m_webview) {
            m_pending_scripts.push_back(script);
            return ok();
        }
        return execute(script);
    }

    void fit(const RECT& client_area) override
    {
        m_bounds = client_area;
        if (m_controller) {
            m_controller->put_Bounds(client_area);
        }
    }

    void focus() override
    {
        if (m_controller) {
            m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
    }

private:
    void fail(const char* what, HRESULT outcome)
    {
        m_failure = std::string(what) + ": " + system_error_text(static_cast<unsigned long>(outcome));
        std::fprintf(stderr, "[webview] %s\n", m_failure->c_str());
    }

    status execute(const std::string& script)
    {
        // Fire and forget: replies and events do not wait for the page.
        const HRESULT queued = m_webview->ExecuteScript(to_wide_lossy(script).c_str(), nullptr);
        return SUCCEEDED(queued) ? ok() : hresult_error("ExecuteScript", queued);
    }

    void attach(ICoreWebView2Controller* controller)
    {
        m_controller = com_ptr<ICoreWebView2Controller>::retain(controller);
        m_controller->put_Bounds(m_bounds);
        if (FAILED(m_controller->get_CoreWebView2(m_webview.put())) || !m_webview) {
            fail("the web view could not be created", E_FAIL);
            return;
        }
        configure_settings();
        serve_embedded_assets();
        keep_navigation_inside();
        receive_messages();
        if (!m_context.bridge_script.empty()) {
            m_webview->AddScriptToExecuteOnDocumentCreated(to_wide_lossy(m_context.bridge_script).c_str(), nullptr);
        }
        if (m_pending_url) {
            m_webview->Navigate(to_wide_lossy(*m_pending_url).c_str());
            m_pending_url.reset();
        }
        for (const auto& script : m_pending_scripts) {
            (void)execute(script);
        }
        m_pending_scripts.clear();
    }

    void configure_settings()
    {
        com_ptr<ICoreWebView2Settings> settings;
        if (FAILED(m_webview->get_Settings(settings.put())) || !settings) {
            return;
        }
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreDevToolsEnabled(config::is_development_build ? TRUE : FALSE);
        settings->put_AreDefaultContextMenusEnabled(config::is_development_build ? TRUE : FALSE);
    }

    // Pages of https://quillet.localhost are answered from the embedded assets, with the
    // content security policy header on HTML pages; the host never reaches the network.
    void serve_embedded_assets()
    {
        const std::wstring filter = to_wide_lossy(std::string(embedded_origin) + "/*");
        m_webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        auto handler = make_callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs*>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* arguments) -> HRESULT {
                com_ptr<ICoreWebView2WebResourceRequest> request;
                if (FAILED(arguments->get_Request(request.put())) || !request) {
                    return S_OK;
                }
                co_string uri;
                request->get_Uri(uri.put());
                const auto path = embedded_path_of(uri.utf8());
                std::optional<served_asset> asset;
                if (path && m_context.assets) {
                    asset = m_context.assets->serve(*path);
                }
                com_ptr<ICoreWebView2WebResourceResponse> response;
                if (asset) {
                    std::string headers = "Content-Type: " + asset->content_type + "\r\nCache-Control: no-store";
                    if (!asset->content_security_policy.empty()) {
                        headers += "\r\nContent-Security-Policy: " + asset->content_security_policy;
                    }
                    com_ptr<IStream> body;
                    *body.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->body.data()),
                                                    static_cast<UINT>(asset->body.size()));
                    m_environment->CreateWebResourceResponse(body.get(), 200, L"OK", to_wide_lossy(headers).c_str(),
                                                             response.put());
                } else {
                    m_environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"Content-Type: text/plain",
                                                             response.put());
                }
                if (response) {
                    arguments->put_Response(response.get());
                }
                return S_OK;
            });
        EventRegistrationToken token{};
        m_webview->add_WebResourceRequested(handler.get(), &token);
    }

    // Cancels what the navigation rules refuse and hands links the user asked for to the
    // system browser. The WebView2 events only report what happened.
    template <typename Arguments>
    bool refuse(Arguments* arguments, navigation_kind kind)
    {
        co_string uri;
        arguments->get_Uri(uri.put());
        BOOL by_user = FALSE;
        arguments->get_IsUserInitiated(&by_user);
        navigation_request request{uri.utf8(), kind, by_user ? initiator::user_gesture : initiator::script};
        const auto verdict = decide_navigation(request, m_context.dev_server_origin);
        if (verdict == navigation_verdict::block_and_open_externally && m_context.open_externally) {
            m_context.open_externally(request.url);
        }
        return verdict != navigation_verdict::proceed;
    }

    // The windows never leave their own origin, in any frame, and never open new windows.
    void keep_navigation_inside()
    {
        auto on_navigation = make_callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                           ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments) -> HRESULT {
                if (refuse(arguments, navigation_kind::main_frame)) {
                    arguments->put_Cancel(TRUE);
                }
                return S_OK;
            });
        EventRegistrationToken navigation_token{};
        m_webview->add_NavigationStarting(on_navigation.get(), &navigation_token);

        auto on_frame_navigation = make_callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                                 ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments) -> HRESULT {
                if (refuse(arguments, navigation_kind::sub_frame)) {
                    arguments->put_Cancel(TRUE);
                }
                return S_OK;
            });
        EventRegistrationToken frame_token{};
        m_webview->add_FrameNavigationStarting(on_frame_navigation.get(), &frame_token);

        auto on_new_window = make_callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                           ICoreWebView2NewWindowRequestedEventArgs*>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* arguments) -> HRESULT {
                // Handled without a new web view: the page's window.open gets null.
                arguments->put_Handled(TRUE);
                (void)refuse(arguments, navigation_kind::new_window);
                return S_OK;
            });
        EventRegistrationToken window_token{};
        m_webview->add_NewWindowRequested(on_new_window.get(), &window_token);
    }

    // window.chrome.webview.postMessage(text) from the page. The injected script puts the
    // frame token first; a message without it did not come from that script's frame.
    void receive_messages()
    {
        auto handler = make_callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebMessageReceivedEventArgs*>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* arguments) -> HRESULT {
                co_string source;
                arguments->get_Source(source.put());
                co_string text;
                if (FAILED(arguments->TryGetWebMessageAsString(text.put()))) {
                    return S_OK; // Not a string: never a bridge call.
                }
                std::string body = text.utf8();
                const std::string prefix = m_context.frame_token + "\n";
                frame_kind frame = frame_kind::sub;
                if (!m_context.frame_token.empty() && body.compare(0, prefix.size(), prefix) == 0) {
                    frame = frame_kind::main;
                    body.erase(0, prefix.size());
                }
                if (m_context.on_message) {
                    m_context.on_message(origin_of(source.utf8()), frame, std::move(body));
                }
                return S_OK;
            });
        EventRegistrationToken token{};
        m_webview->add_WebMessageReceived(handler.get(), &token);
    }

    web_host_context m_context;
    RECT m_bounds{};
    com_ptr<ICoreWebView2Environment> m_environment;
    com_ptr<ICoreWebView2Controller> m_controller;
    com_ptr<ICoreWebView2> m_webview;
    std::optional<std::string> m_pending_url;
    std::deque<std::string> m_pending_scripts;
    std::optional<std::string> m_failure;
};

} // namespace

result<std::unique_ptr<web_host>> make_web_host(web_host_context context)
{
    auto host = std::make_unique<webview2_host>(std::move(context));
    if (auto started = host->start(); !started) {
        return started.failure();
    }
    return std::unique_ptr<web_host>(std::move(host));
}

} // namespace quillet::platform::windows
