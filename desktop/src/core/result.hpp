#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quillet {

// The error side of a result: the human-readable text that crosses the bridge as a
// rejection. Platform backends report their own facility's text here unchanged.
struct error {
    std::string message;
};

inline error make_error(std::string message)
{
    return error{std::move(message)};
}

// A value or an error, passed across the platform boundary instead of exceptions.
template <typename T>
class [[nodiscard]] result {
public:
    result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    result(error failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const error& failure() const { return std::get<1>(m_state); }
    const std::string& error_text() const { return failure().message; }

private:
    std::variant<T, error> m_state;
};

template <>
class [[nodiscard]] result<void> {
public:
    result() = default;
    result(error failure) : m_failure(std::move(failure)), m_ok(false) {}

    bool has_value() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const error& failure() const { return m_failure; }
    const std::string& error_text() const { return m_failure.message; }

private:
    error m_failure;
    bool m_ok = true;
};

using status = result<void>;

inline status ok()
{
    return {};
}

} // namespace quillet
