// The web view of a window, on Microsoft WebView2. Compiled only when CMake has the
// WebView2 SDK; the loader DLL the SDK ships is loaded at run time from the executable's
// folder, so a missing runtime or loader is an error the shell can report.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <WebView2.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>

#include "core/build_config.hpp"
#include "platform/windows/com.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/web_host.hpp"
#include "platform/windows/webview2_environment.hpp"
#include "platform/windows/webview2_handlers.hpp"

namespace quillet::platform::windows {
namespace {

// make_web_host shows this to the user when the loader is present but finds no installed runtime.
constexpr const char* missing_runtime =
    "Quillet Time needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. "
    "Install the WebView2 Runtime from Microsoft, then start Quillet Time again.";

using create_environment_function = HRESULT(STDAPICALLTYPE*)(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using browser_version_function = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// WebView2Loader.dll beside the executable, loaded once for the process.
struct webview2_loader {
    HMODULE module = nullptr;
    create_environment_function create_environment = nullptr;
    browser_version_function browser_version = nullptr;
    // Non-empty when the DLL or either export is missing; the function pointers are then not to be
    // called.
    std::string failure;
};

// Grows the buffer until GetModuleFileNameW returns a length shorter than the buffer, since a
// length equal to the size means the path was cut off. Returns empty on failure or when the path
// has no separator.
std::wstring executable_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // For example, a 300-character path fills the 260-character buffer, so the buffer doubles
        // to 520 and the call repeats.
        path.resize(path.size() * 2);
    }
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

const webview2_loader& loader()
{
    // As a function-local static, the DLL is loaded at most once, on first use. That one outcome,
    // success or failure, is returned to every caller for the rest of the process.
    static const webview2_loader loaded = [] {
        webview2_loader result;
        // A full path: the loader is never looked up on the search path.
        const std::wstring path = executable_folder() + L"\\WebView2Loader.dll";
        // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own dependencies resolve
        // from its folder first.
        result.module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (result.module == nullptr) {
            result.failure = "WebView2Loader.dll could not be loaded from " + to_utf8_lossy(path) + ": " +
                             system_error_text(GetLastError());
            return result;
        }
        result.create_environment = reinterpret_cast<create_environment_function>(
            reinterpret_cast<void*>(GetProcAddress(result.module, "CreateCoreWebView2EnvironmentWithOptions")));
        result.browser_version = reinterpret_cast<browser_version_function>(
            reinterpret_cast<void*>(GetProcAddress(result.module, "GetAvailableCoreWebView2BrowserVersionString")));
        // Either export being absent marks the whole loader as failed, even though the module
        // stays loaded.
        if (result.create_environment == nullptr || result.browser_version == nullptr) {
            result.failure = "WebView2Loader.dll lacks the environment functions";
        }
        return result;
    }();
    return loaded;
}

// A GUI program started from Explorer has no standard error stream, so the user is told in
// a message box. Started from a console or with its output redirected (the tests), the
// caller's line on standard error is all, so nothing waits for a click.
void tell_user(const std::string& text)
{
    // GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE on
    // error. Either means there is no stream, so the box is shown.
    const HANDLE error_stream = GetStdHandle(STD_ERROR_HANDLE);
    if (error_stream == nullptr || error_stream == INVALID_HANDLE_VALUE) {
        MessageBoxW(nullptr, to_wide_lossy(text).c_str(), L"Quillet Time", MB_OK | MB_ICONERROR);
    }
}

// %LOCALAPPDATA%\com.quillet.time\WebView2: the web view's profile must be writable,
// which the installation folder is not.
std::wstring user_data_folder()
{
    PWSTR base = nullptr;
    std::wstring folder;
    // KF_FLAG_CREATE creates the base folder if needed. On failure the result stays empty, and a
    // null user data folder is passed on to WebView2's default.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base))) {
        folder = std::wstring(base) + L"\\" + to_wide_lossy(config::identifier) + L"\\WebView2";
    }
    // The buffer must be freed even when the lookup fails, and CoTaskMemFree accepts null.
    CoTaskMemFree(base);
    return folder;
}

shared_environment& environment()
{
    // This is the one environment for the process. Each time creation starts, it looks up the
    // profile folder again. It is reached only through make_web_host after
    // web_view_runtime_available has succeeded, so create_environment is non-null here.
    static shared_environment shared([](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
        const std::wstring profile = user_data_folder();
        return loader().create_environment(nullptr, profile.empty() ? nullptr : profile.c_str(), nullptr, completed);
    });
    return shared;
}

// Creates its web view asynchronously: start asks the shared environment, the environment callback
// asks for a controller, and attach wires the events. Until then, load and evaluate_script queue
// their work, and attach replays it.
class webview2_host final : public web_host {
public:
    explicit webview2_host(web_host_context context) : m_context(std::move(context)) {}

    ~webview2_host() override
    {
        // Only a controller that was attached is closed here. A controller still being created is
        // closed by its completion callback, which finds m_alive expired.
        if (m_controller) {
            m_controller->Close();
        }
    }

    status start()
    {
        // WebView2 lives in a single-threaded apartment on the UI thread.
        const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // RPC_E_CHANGED_MODE means the thread is already in another apartment. It is tolerated,
        // and creation goes on.
        if (FAILED(apartment) && apartment != RPC_E_CHANGED_MODE) {
            return hresult_error("CoInitializeEx", apartment);
        }
        // The weak pointer, not this, tells the callback whether the host still exists. If the
        // host is destroyed before creation completes, the callback returns without touching it.
        std::weak_ptr<int> alive = m_alive;
        return environment().request([this, alive](HRESULT outcome, ICoreWebView2Environment* created) {
            if (alive.expired()) {
                return;
            }
            if (FAILED(outcome)) {
                // A failed environment is recorded in m_failure. After that, evaluate_script
                // reports the error, while load still only stores its URL.
                fail("the WebView2 runtime could not start", outcome);
                return;
            }
            m_environment = com_ptr<ICoreWebView2Environment>::retain(created);
            create_controller();
        });
    }

    status load(const std::string& content_path) override
    {
        std::string url = std::string(embedded_origin) + "/" + content_path;
        // Only the latest load is kept while waiting: a second call replaces the queued URL. For
        // example, "app.html" becomes the embedded origin, a slash and "app.html".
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
        // Once creation has failed, scripts are refused with the recorded error instead of being
        // queued forever.
        if (m_failure) {
            return make_error(*m_failure);
        }
        if (!m_webview) {
            // Kept in call order; attach runs them in that order after starting the pending
            // navigation.
            m_pending_scripts.push_back(script);
            return ok();
        }
        return execute(script);
    }

    void fit(const RECT& client_area) override
    {
        // The bounds are remembered so that attach can size a controller created after this call.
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
    // Keeps the error text for evaluate_script and logs it to standard error. A later failure
    // replaces the earlier text.
    void fail(const char* what, HRESULT outcome)
    {
        m_failure = std::string(what) + ": " + system_error_text(static_cast<unsigned long>(outcome));
        std::fprintf(stderr, "[webview] %s\n", m_failure->c_str());
    }

    void create_controller()
    {
        std::weak_ptr<int> alive = m_alive;
        auto on_controller =
            make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                [this, alive](HRESULT created, ICoreWebView2Controller* controller) -> HRESULT {
                    // A controller that completes after its host is gone is closed at once, so no
                    // web view is left in the parent window with nothing owning it.
                    if (alive.expired()) {
                        if (controller != nullptr) {
                            controller->Close();
                        }
                        return S_OK;
                    }
                    // A success code with a null controller is reported as E_FAIL.
                    if (FAILED(created) || controller == nullptr) {
                        fail("the web view could not be created", FAILED(created) ? created : E_FAIL);
                        return S_OK;
                    }
                    attach(controller);
                    return S_OK;
                });
        // The web view is hosted in m_context.parent. If the request cannot even be made, the host
        // stays without a web view and records the failure.
        const HRESULT requested = m_environment->CreateCoreWebView2Controller(m_context.parent, on_controller.get());
        if (FAILED(requested)) {
            fail("the web view could not be created", requested);
        }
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
        // The bounds are applied first, so the view fills the client area recorded by any fit made
        // before it existed.
        m_controller->put_Bounds(m_bounds);
        // If this fails, m_webview stays null. load then keeps queueing, and evaluate_script
        // reports the recorded failure.
        if (FAILED(m_controller->get_CoreWebView2(m_webview.put())) || !m_webview) {
            fail("the web view could not be created", E_FAIL);
            return;
        }
        // Settings, asset serving, navigation screening, message handling and the bridge script
        // are all set up before the pending navigation starts. The first document therefore
        // already gets the script, its requests are answered from the assets, and its messages are
        // received.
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
        // Web messages stay on for the bridge. Host objects stay off, so the page reaches the host
        // only through posted texts. Dev tools and the default context menu are on only in
        // development builds.
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreDevToolsEnabled(config::is_development_build ? TRUE : FALSE);
        settings->put_AreDefaultContextMenusEnabled(config::is_development_build ? TRUE : FALSE);
    }

    // Pages of https://quillet.localhost are answered from the embedded assets; the host
    // never reaches the network for them.
    void serve_embedded_assets()
    {
        const std::wstring filter = to_wide_lossy(std::string(embedded_origin) + "/*");
        m_webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        auto handler = make_callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs*>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* arguments) -> HRESULT {
                // m_environment is non-null here, because this handler is added only in attach,
                // after the environment callback has stored it.
                return answer_resource_request(*m_environment.get(), *arguments, m_context.assets.get());
            });
        EventRegistrationToken token{};
        // The token is not kept, so the handler stays registered for the web view's whole life;
        // the same holds for the handlers below.
        m_webview->add_WebResourceRequested(handler.get(), &token);
    }

    // The windows never leave their own origin, in any frame, and never open new windows.
    void keep_navigation_inside()
    {
        auto on_navigation = make_callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                           ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments) -> HRESULT {
                // Top-level navigations are judged as main_frame, and FrameNavigationStarting ones
                // below as sub_frame, so decide_navigation can treat frames differently.
                screen_navigation(*arguments, navigation_kind::main_frame, m_context.dev_server_origin,
                                  m_context.open_externally);
                return S_OK;
            });
        EventRegistrationToken navigation_token{};
        m_webview->add_NavigationStarting(on_navigation.get(), &navigation_token);

        auto on_frame_navigation = make_callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                                 ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* arguments) -> HRESULT {
                screen_navigation(*arguments, navigation_kind::sub_frame, m_context.dev_server_origin,
                                  m_context.open_externally);
                return S_OK;
            });
        EventRegistrationToken frame_token{};
        m_webview->add_FrameNavigationStarting(on_frame_navigation.get(), &frame_token);

        auto on_new_window = make_callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                           ICoreWebView2NewWindowRequestedEventArgs*>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* arguments) -> HRESULT {
                screen_new_window(*arguments, m_context.dev_server_origin, m_context.open_externally);
                return S_OK;
            });
        EventRegistrationToken window_token{};
        m_webview->add_NewWindowRequested(on_new_window.get(), &window_token);
    }

    // window.chrome.webview.postMessage(text) from the page.
    void receive_messages()
    {
        auto handler = make_callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebMessageReceivedEventArgs*>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* arguments) -> HRESULT {
                // The frame token comes from the context, the same value the injected bridge
                // script puts before each message.
                receive_web_message(*arguments, m_context.frame_token, m_context.on_message);
                return S_OK;
            });
        EventRegistrationToken token{};
        m_webview->add_WebMessageReceived(handler.get(), &token);
    }

    web_host_context m_context;
    // Expires with the host, so a creation that completes later finds it gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Zero until the first fit; attach applies whatever value it holds.
    RECT m_bounds{};
    com_ptr<ICoreWebView2Environment> m_environment;
    com_ptr<ICoreWebView2Controller> m_controller;
    com_ptr<ICoreWebView2> m_webview;
    // The URL of a load made before the web view existed; attach navigates to it once and then
    // clears it.
    std::optional<std::string> m_pending_url;
    std::deque<std::string> m_pending_scripts;
    // Set by fail. Once set, evaluate_script fails with it from then on.
    std::optional<std::string> m_failure;
};

} // namespace

status web_view_runtime_available()
{
    // The loader's outcome is cached, so a missing DLL or export is reported the same way on every
    // call.
    const auto& loaded = loader();
    if (!loaded.failure.empty()) {
        return make_error(loaded.failure);
    }
    co_string version;
    // A null browser folder asks the loader about installed runtimes. A failure, a null version or
    // an empty version string all count as no runtime.
    const HRESULT found = loaded.browser_version(nullptr, version.put());
    if (FAILED(found) || version.get() == nullptr || *version.get() == L'\0') {
        return make_error(missing_runtime);
    }
    return ok();
}

result<std::unique_ptr<web_host>> make_web_host(web_host_context context)
{
    if (auto available = web_view_runtime_available(); !available) {
        // tell_user shows the text in a message box only when the process has no standard error
        // stream.
        tell_user(available.error_text());
        return available.failure();
    }
    auto host = std::make_unique<webview2_host>(std::move(context));
    // An error here means the environment request could not even start. Failures that come later
    // arrive asynchronously and are kept in the host's m_failure.
    if (auto started = host->start(); !started) {
        return started.failure();
    }
    return std::unique_ptr<web_host>(std::move(host));
}

} // namespace quillet::platform::windows
