/*
 * Builds a web_host that does nothing. Loading and script evaluation fail with the reason given at
 * construction, while fit and focus silently do nothing, so callers see the problem only through
 * the returned status.
 */
#include "platform/windows/web_host.hpp"

namespace quillet::platform::windows {
namespace {

class absent_web_host final : public web_host {
public:
    explicit absent_web_host(std::string reason) : m_reason(std::move(reason)) {}
    status load(const std::string&) override { return make_error(m_reason); }
    status evaluate_script(const std::string&) override { return make_error(m_reason); }
    void fit(const RECT&) override {}
    void focus() override {}

private:
    std::string m_reason;
};

} // namespace

std::unique_ptr<web_host> make_absent_web_host(std::string reason)
{
    return std::make_unique<absent_web_host>(std::move(reason));
}

} // namespace quillet::platform::windows
