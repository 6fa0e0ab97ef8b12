/*
 * Shares one WebView2 environment that is created asynchronously. The first request starts
 * creation, and requests made while it is in flight queue their callbacks. settle then records the
 * outcome and calls every waiting callback. Later requests are answered at once from the stored
 * outcome, so a failed creation stays failed.
 */
#include "platform/windows/webview2_environment.hpp"

#include "platform/windows/system_error.hpp"

namespace quillet::platform::windows {

status shared_environment::request(ready_function ready)
{
    if (m_state == state::ready || m_state == state::failed) {
        ready(m_outcome, m_environment.get());
        return ok();
    }
    m_waiting.push_back(std::move(ready));
    if (m_state == state::creating) {
        return ok();
    }
    auto completed =
        make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [this](HRESULT outcome, ICoreWebView2Environment* environment) -> HRESULT {
                if (SUCCEEDED(outcome) && environment == nullptr) {
                    outcome = E_POINTER;
                }
                settle(outcome, environment);
                return S_OK;
            });
    // This is set before m_create, so a completion reported during that call is not overwritten
    // back to creating afterwards.
    m_state = state::creating;
    const HRESULT started = m_create(completed.get());
    if (FAILED(started)) {
        // Only a failure to start resets the state to none, so the next request tries again. The
        // callbacks queued so far are dropped without being called.
        m_state = state::none;
        m_waiting.clear();
        return hresult_error("the WebView2 environment could not be created", started);
    }
    return ok();
}

void shared_environment::settle(HRESULT outcome, ICoreWebView2Environment* environment)
{
    m_outcome = outcome;
    if (SUCCEEDED(outcome)) {
        m_environment = com_ptr<ICoreWebView2Environment>::retain(environment);
        m_state = state::ready;
    } else {
        m_state = state::failed;
    }
    // The list is moved out before any callback runs, so a callback that requests again is
    // answered directly instead of being appended to the list being walked.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& ready : waiting) {
        ready(m_outcome, m_environment.get());
    }
}

} // namespace quillet::platform::windows
