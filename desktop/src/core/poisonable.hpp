#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

#include "core/result.hpp"

namespace quillet {

inline constexpr const char* poisoned_lock_text = "poisoned lock: another task failed inside";

// A value behind one mutex that, like a lock whose holder died, refuses further use once
// work holding the lock has ended by an exception: the value may be half-written.
template <typename T>
class poisonable {
public:
    template <typename... Args>
    explicit poisonable(Args&&... args) : m_value(std::forward<Args>(args)...)
    {
    }

    // Runs `work` on the value under the lock. Returns its result, or the poisoned-lock
    // error when an earlier holder failed; an exception from `work` poisons and propagates.
    template <typename Work>
    auto with(Work&& work) const -> result<
        std::conditional_t<std::is_void_v<std::invoke_result_t<Work, T&>>, void, std::invoke_result_t<Work, T&>>>
    {
        std::lock_guard lock(m_mutex);
        if (m_poisoned) {
            return make_error(poisoned_lock_text);
        }
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Work, T&>>) {
                std::forward<Work>(work)(m_value);
                return ok();
            } else {
                return std::forward<Work>(work)(m_value);
            }
        } catch (...) {
            m_poisoned = true;
            throw;
        }
    }

    bool is_poisoned() const
    {
        std::lock_guard lock(m_mutex);
        return m_poisoned;
    }

private:
    mutable std::mutex m_mutex;
    mutable T m_value;
    mutable bool m_poisoned = false;
};

} // namespace quillet
