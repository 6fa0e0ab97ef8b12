#pragma once

// Small owners for COM objects and strings, and completion or event handlers made from
// functions. Plain COM: no SDK header is needed here.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/windows/text.hpp"

namespace quillet::platform::windows {

// Owns one reference to a COM object.
template <typename Interface>
class com_ptr {
public:
    com_ptr() = default;
    com_ptr(const com_ptr& other) : m_pointer(other.m_pointer) { add_ref(); }
    com_ptr& operator=(const com_ptr& other)
    {
        com_ptr copy(other);
        std::swap(m_pointer, copy.m_pointer);
        return *this;
    }
    ~com_ptr() { reset(); }
    static com_ptr retain(Interface* pointer)
    {
        com_ptr owned;
        owned.m_pointer = pointer;
        owned.add_ref();
        return owned;
    }
    // Takes over a reference the caller already owns (a new object's first one).
    static com_ptr adopt(Interface* pointer)
    {
        com_ptr owned;
        owned.m_pointer = pointer;
        return owned;
    }
    void reset()
    {
        if (m_pointer != nullptr) {
            m_pointer->Release();
            m_pointer = nullptr;
        }
    }
    Interface** put()
    {
        reset();
        return &m_pointer;
    }
    Interface* get() const { return m_pointer; }
    Interface* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    void add_ref()
    {
        if (m_pointer != nullptr) {
            m_pointer->AddRef();
        }
    }
    Interface* m_pointer = nullptr;
};

// A string a COM call allocated; freed with CoTaskMemFree.
class co_string {
public:
    co_string() = default;
    co_string(const co_string&) = delete;
    co_string& operator=(const co_string&) = delete;
    ~co_string() { CoTaskMemFree(m_text); }
    LPWSTR* put() { return &m_text; }
    const wchar_t* get() const { return m_text; }
    std::string utf8() const { return m_text != nullptr ? to_utf8_lossy(m_text) : std::string(); }

private:
    LPWSTR m_text = nullptr;
};

// A copy of `text` allocated with CoTaskMemAlloc, as COM getters hand strings out.
inline LPWSTR co_task_copy(const std::wstring& text)
{
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), bytes);
    }
    return copy;
}

// A completion or event handler: one Invoke method forwarded to a function.
template <typename Interface, typename... Arguments>
class callback final : public Interface {
public:
    callback(const IID& iid, std::function<HRESULT(Arguments...)> work) : m_iid(iid), m_work(std::move(work)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(requested, IID_IUnknown) || IsEqualIID(requested, m_iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_references;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return m_work(arguments...); }

private:
    const IID& m_iid;
    std::function<HRESULT(Arguments...)> m_work;
    std::atomic<ULONG> m_references{1};
};

template <typename Interface, typename... Arguments>
com_ptr<Interface> make_callback(const IID& iid, std::type_identity_t<std::function<HRESULT(Arguments...)>> work)
{
    return com_ptr<Interface>::adopt(new callback<Interface, Arguments...>(iid, std::move(work)));
}

} // namespace quillet::platform::windows
