#include "platform/windows/web_host.hpp"

namespace quillet::platform::windows {
namespace {

constexpr const char* unavailable = "the web view is not available: this build was made without WebView2";

// Keeps the window usable (shown, hidden, moved) while saying plainly that no page can run.
class unavailable_web_host final : public web_host {
public:
    status load(const std::string&) override { return make_error(unavailable); }
    status evaluate_script(const std::string&) override { return make_error(unavailable); }
    void fit(const RECT&) override {}
    void focus() override {}
};

} // namespace

status web_view_runtime_available()
{
    return ok();
}

result<std::unique_ptr<web_host>> make_web_host(web_host_context)
{
    return std::unique_ptr<web_host>(std::make_unique<unavailable_web_host>());
}

} // namespace quillet::platform::windows
