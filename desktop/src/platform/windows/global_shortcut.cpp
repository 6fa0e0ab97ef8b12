/*
 * Turns accelerator key names into virtual-key codes and modifier sets into RegisterHotKey flags,
 * then registers system-wide hot keys. They are registered against a message-only window made
 * lazily on the UI thread. Registration and unregistration both run on the UI thread through
 * win_event_loop::invoke. The window's procedure maps each WM_HOTKEY id back to its handler in
 * m_handlers. Ids come from an increasing counter starting at 1.
 */
#include "platform/windows/global_shortcut.hpp"

#include <array>
#include <utility>

#include "platform/windows/system_error.hpp"

namespace quillet::platform::windows {

// Matching is case-sensitive except for single letters: "q" and "Q" both give 'Q', but "space" is
// not found.
std::optional<UINT> virtual_key_for(const std::string& key)
{
    if (key.size() == 1) {
        const char c = key[0];
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            // Virtual-key codes for A–Z and 0–9 equal their ASCII codes, so the character itself
            // is the code.
            return static_cast<UINT>(c);
        }
        if (c >= 'a' && c <= 'z') {
            return static_cast<UINT>(c - 'a' + 'A');
        }
        // Punctuation by its key on the US layout, which is what the names describe.
        constexpr std::array<std::pair<char, UINT>, 11> punctuation{{{';', VK_OEM_1},
                                                                     {'=', VK_OEM_PLUS},
                                                                     {',', VK_OEM_COMMA},
                                                                     {'-', VK_OEM_MINUS},
                                                                     {'.', VK_OEM_PERIOD},
                                                                     {'/', VK_OEM_2},
                                                                     {'`', VK_OEM_3},
                                                                     {'[', VK_OEM_4},
                                                                     {'\\', VK_OEM_5},
                                                                     {']', VK_OEM_6},
                                                                     {'\'', VK_OEM_7}}};
        for (const auto& [name, code] : punctuation) {
            if (c == name) {
                return code;
            }
        }
        return std::nullopt;
    }
    // A lone "F" has size 1 and was already handled as the letter F above.
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
        int number = 0;
        for (std::size_t i = 1; i < key.size(); ++i) {
            if (key[i] < '0' || key[i] > '9') {
                return std::nullopt;
            }
            number = number * 10 + (key[i] - '0');
        }
        // For example, "F12" gives number 12 and VK_F1 + 11. The key[1] test rejects a leading
        // zero such as "F05", and "F25" fails the range check.
        if (number >= 1 && number <= 24 && key[1] != '0') {
            return static_cast<UINT>(VK_F1 + number - 1);
        }
        return std::nullopt;
    }
    // Only these exact spellings are accepted; any other name of two or more characters that is
    // not an F key gives std::nullopt.
    constexpr std::array<std::pair<const char*, UINT>, 15> named{{{"Space", VK_SPACE},
                                                                  {"Tab", VK_TAB},
                                                                  {"Enter", VK_RETURN},
                                                                  {"Escape", VK_ESCAPE},
                                                                  {"Up", VK_UP},
                                                                  {"Down", VK_DOWN},
                                                                  {"Left", VK_LEFT},
                                                                  {"Right", VK_RIGHT},
                                                                  {"Home", VK_HOME},
                                                                  {"End", VK_END},
                                                                  {"PageUp", VK_PRIOR},
                                                                  {"PageDown", VK_NEXT},
                                                                  {"Insert", VK_INSERT},
                                                                  {"Delete", VK_DELETE},
                                                                  {"Backspace", VK_BACK}}};
    for (const auto& [name, code] : named) {
        if (key == name) {
            return code;
        }
    }
    return std::nullopt;
}

// For example, control plus shift gives MOD_NOREPEAT | MOD_CONTROL | MOD_SHIFT. MOD_NOREPEAT is
// always included.
UINT hot_key_modifiers(modifier modifiers)
{
    UINT flags = MOD_NOREPEAT;
    if (has_modifier(modifiers, modifier::control)) {
        flags |= MOD_CONTROL;
    }
    if (has_modifier(modifiers, modifier::alt)) {
        flags |= MOD_ALT;
    }
    if (has_modifier(modifiers, modifier::shift)) {
        flags |= MOD_SHIFT;
    }
    if (has_modifier(modifiers, modifier::super)) {
        flags |= MOD_WIN;
    }
    return flags;
}

hot_key_shortcut::hot_key_shortcut(win_event_loop& loop) : m_loop(loop)
{
}

hot_key_shortcut::~hot_key_shortcut()
{
    // Hot keys belong to the window; destroying it on its own thread releases them.
    if (m_loop.is_ui_thread()) {
        unregister_all_on_ui();
        m_window.reset();
    }
}

status hot_key_shortcut::ensure_window()
{
    // The window is created once, on the first registration, and reused afterwards. Callers reach
    // this only inside invoke, so it runs on the UI thread.
    if (m_window) {
        return ok();
    }
    auto created = message_window::create(window_kind::message_only, L"QuilletTimeHotKeys", L"",
                                          [this](HWND, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
                                              if (message != WM_HOTKEY) {
                                                  return std::nullopt;
                                              }
                                              // WM_HOTKEY's wParam is the id that was passed to
                                              // RegisterHotKey.
                                              const auto found = m_handlers.find(static_cast<int>(wparam));
                                              if (found != m_handlers.end()) {
                                                  // A copy: the handler may replace the shortcut.
                                                  auto handler = found->second;
                                                  handler(key_state::pressed);
                                              }
                                              // WM_HOTKEY is reported as handled even when no
                                              // handler is stored for the id.
                                              return 0;
                                          });
    if (!created) {
        return created.failure();
    }
    m_window.emplace(std::move(created).value());
    return ok();
}

status hot_key_shortcut::register_impl(const accelerator& keys, std::function<void(key_state)> handler)
{
    // An unknown key is rejected before any trip to the UI thread.
    const auto key = virtual_key_for(keys.key);
    if (!key) {
        return make_error("the key " + keys.key + " cannot be used in a shortcut on Windows");
    }
    // Capturing by reference is sound because invoke blocks until the lambda has returned.
    return m_loop.invoke([&]() -> status {
        if (auto ready = ensure_window(); !ready) {
            return ready;
        }
        // The id is used up even if RegisterHotKey fails, so ids are never reused.
        const int id = m_next_id++;
        // RegisterHotKey fails when the combination is already registered, for example by another
        // program. The handler is then never stored.
        if (!RegisterHotKey(m_window->handle(), id, hot_key_modifiers(keys.modifiers), *key)) {
            return last_system_error("RegisterHotKey");
        }
        m_handlers.emplace(id, std::move(handler));
        return ok();
    });
}

void hot_key_shortcut::unregister_all_on_ui()
{
    // Requires m_window; both callers check for it or are reached only after it was created.
    for (const auto& entry : m_handlers) {
        UnregisterHotKey(m_window->handle(), entry.first);
    }
    m_handlers.clear();
}

status hot_key_shortcut::unregister_all_impl()
{
    return m_loop.invoke([&]() -> status {
        // With no window, nothing was ever registered, so there is nothing to undo.
        if (m_window) {
            unregister_all_on_ui();
        }
        return ok();
    });
}

} // namespace quillet::platform::windows
