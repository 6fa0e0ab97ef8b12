#pragma once

#include <memory>

#include "core/result.hpp"
#include "platform/platform.hpp"
#include "platform/windows/web_host.hpp"

namespace quillet::platform::windows {

// The Windows backend (what make_facilities returns) with each window's web view made by
// `make_host`; tests of the windows themselves give a host without a web view, so they do
// not depend on a WebView2 runtime.
result<std::unique_ptr<facilities>> make_facilities_with_web_host(backend_options options, web_host_factory make_host);

} // namespace quillet::platform::windows
