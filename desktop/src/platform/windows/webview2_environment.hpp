#pragma once

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <vector>

#include "core/result.hpp"
#include "platform/windows/com.hpp"

namespace quillet::platform::windows {

// The one WebView2 environment (browser process and profile) every window's web view is
// made in, so the windows share one browser process. Creation is asynchronous; windows
// that ask meanwhile wait for the same one. Used on the UI thread only.
class shared_environment {
public:
    // Called once with the outcome; `environment` is null when it failed.
    using ready_function = std::function<void(HRESULT outcome, ICoreWebView2Environment* environment)>;
    // Starts creating the environment, which reports to `completed`.
    using create_function =
        std::function<HRESULT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed)>;

    explicit shared_environment(create_function create) : m_create(std::move(create)) {}

    // Calls `ready` once the environment exists or could not be made: at once when that
    // is known already, otherwise when creation completes. An error when creation could
    // not even start; a later request tries again.
    status request(ready_function ready);

private:
    enum class state {
        none,
        creating,
        ready,
        failed
    };

    void settle(HRESULT outcome, ICoreWebView2Environment* environment);

    create_function m_create;
    state m_state = state::none;
    HRESULT m_outcome = S_OK;
    com_ptr<ICoreWebView2Environment> m_environment;
    std::vector<ready_function> m_waiting;
};

} // namespace quillet::platform::windows
