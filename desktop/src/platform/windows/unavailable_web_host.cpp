/*
 * Web host for builds without WebView2: the runtime check succeeds, but every host made is an
 * absent host that carries the reason.
 */
#include "platform/windows/web_host.hpp"

namespace quillet::platform::windows {

status web_view_runtime_available()
{
    return ok();
}

result<std::unique_ptr<web_host>> make_web_host(web_host_context)
{
    return make_absent_web_host("the web view is not available: this build was made without WebView2");
}

} // namespace quillet::platform::windows
