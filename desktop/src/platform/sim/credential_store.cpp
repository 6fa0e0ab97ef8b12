/*
 * Keeps secrets in a map keyed by the (service, account) pair, all under one mutex. While a
 * failure text is set, every get, set and remove returns it as an error instead of touching the
 * map.
 */
#include "platform/sim/credential_store.hpp"

namespace quillet::platform::sim {

// Passing std::nullopt clears the failure, and later calls work normally again.
void sim_credential_store::fail_with(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(text);
}

std::size_t sim_credential_store::size() const
{
    std::lock_guard lock(m_mutex);
    // The count ignores any injected failure.
    return m_entries.size();
}

result<std::optional<std::string>> sim_credential_store::get_impl(const std::string& service,
                                                                  const std::string& account)
{
    std::lock_guard lock(m_mutex);
    // The failure is checked before the lookup, so a missing entry also reports the error.
    if (m_failure) {
        return make_error(*m_failure);
    }
    auto found = m_entries.find({service, account});
    if (found == m_entries.end()) {
        // A missing entry is success with an empty optional, not an error.
        return std::optional<std::string>{};
    }
    return std::optional<std::string>{found->second};
}

status sim_credential_store::set_impl(const std::string& service, const std::string& account, const std::string& secret)
{
    std::lock_guard lock(m_mutex);
    if (m_failure) {
        return make_error(*m_failure);
    }
    // Setting an existing pair overwrites its secret.
    m_entries[{service, account}] = secret;
    return ok();
}

status sim_credential_store::remove_impl(const std::string& service, const std::string& account)
{
    std::lock_guard lock(m_mutex);
    if (m_failure) {
        return make_error(*m_failure);
    }
    // Removing a pair that is not stored still succeeds.
    m_entries.erase({service, account});
    return ok();
}

} // namespace quillet::platform::sim
