/*
 * Parses shortcut text into a platform accelerator and writes one back in canonical form.
 * parse_accelerator trims the text and splits it at "+". Each lower-cased part is tried with
 * modifier_named and otherwise with key_named, and all modifiers must come before exactly one key.
 * Key names are normalised, so "t", "KeyT" and "KEYT" all become "T". to_string prints the set
 * modifiers in a fixed order, then the key.
 */
#include "shortcut/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace quillet::shortcut {

namespace {

using platform::modifier;

std::string lower(std::string_view text)
{
    std::string out(text);
    // Converts through unsigned char so negative char values are never passed to std::tolower.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

std::optional<modifier> modifier_named(const std::string& name)
{
    // Several spellings map to one modifier; the CommandOrControl family maps to control, while
    // cmd and command map to super.
    static constexpr std::array<std::pair<std::string_view, modifier>, 14> names{{
        {"ctrl", modifier::control},
        {"control", modifier::control},
        {"commandorcontrol", modifier::control},
        {"cmdorctrl", modifier::control},
        {"commandorctrl", modifier::control},
        {"cmdorcontrol", modifier::control},
        {"alt", modifier::alt},
        {"option", modifier::alt},
        {"shift", modifier::shift},
        {"super", modifier::super},
        {"meta", modifier::super},
        {"cmd", modifier::super},
        {"command", modifier::super},
        {"win", modifier::super},
    }};
    for (const auto& [text, value] : names) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> key_named(std::string_view raw)
{
    // Lower-cases first, so every comparison below sees lower-case text; e.g. "Tab" and "TAB" both
    // match "tab".
    const auto name = lower(raw);
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') {
            // Letters are reported in upper case, e.g. "t" becomes "T".
            return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
        if (c >= '0' && c <= '9') {
            return name;
        }
        // Punctuation keys are kept as typed; "+" is absent because the caller treats it as a
        // separator.
        if (std::string_view("`-=[]\\;',./").find(c) != std::string_view::npos) {
            return name;
        }
        return std::nullopt;
    }
    // Physical key names such as "KeyT" and "Digit5".
    if (name.size() == 4 && name.starts_with("key") && name[3] >= 'a' && name[3] <= 'z') {
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[3]))));
    }
    // E.g. "Digit5" lower-cases to "digit5" and yields "5".
    if (name.size() == 6 && name.starts_with("digit") && name[5] >= '0' && name[5] <= '9') {
        return name.substr(5);
    }
    // Function keys are "f" plus one or two digits with no leading zero, e.g. "F12" gives "F12",
    // while "F0" falls through to the table and fails, and "F25" is refused here.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }) && name[1] != '0') {
        const int number = std::stoi(name.substr(1));
        if (number >= 1 && number <= 24) {
            return "F" + std::to_string(number);
        }
        return std::nullopt;
    }
    // Named keys and their aliases, looked up only after the patterns above.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 34> names{{
        {"space", "Space"},   {"tab", "Tab"},
        {"enter", "Enter"},   {"return", "Enter"},
        {"escape", "Escape"}, {"esc", "Escape"},
        {"up", "Up"},         {"arrowup", "Up"},
        {"down", "Down"},     {"arrowdown", "Down"},
        {"left", "Left"},     {"arrowleft", "Left"},
        {"right", "Right"},   {"arrowright", "Right"},
        {"home", "Home"},     {"end", "End"},
        {"pageup", "PageUp"}, {"pagedown", "PageDown"},
        {"insert", "Insert"}, {"delete", "Delete"},
        {"del", "Delete"},    {"backspace", "Backspace"},
        {"plus", "+"},        {"minus", "-"},
        {"equal", "="},       {"comma", ","},
        {"period", "."},      {"slash", "/"},
        {"backslash", "\\"},  {"semicolon", ";"},
        {"quote", "'"},       {"backquote", "`"},
        {"bracketleft", "["}, {"bracketright", "]"},
    }};
    for (const auto& [text, canonical] : names) {
        if (name == text) {
            return std::string(canonical);
        }
    }
    return std::nullopt;
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

} // namespace

result<platform::accelerator> parse_accelerator(std::string_view text)
{
    const auto whole = trim(text);
    if (whole.empty()) {
        return make_error("shortcut is empty");
    }

    // A trailing "++" (or a lone "+") names the plus key itself, as in "Ctrl++".
    bool plus_key = false;
    auto body = whole;
    // For "Ctrl++" the body becomes "Ctrl" and plus_key is set; a lone "+" leaves no body at all.
    if (whole == "+") {
        plus_key = true;
        body = {};
    } else if (whole.ends_with("++")) {
        plus_key = true;
        body = whole.substr(0, whole.size() - 2);
    }
    std::vector<std::string_view> parts;
    if (!body.empty()) {
        std::size_t start = 0;
        for (;;) {
            const auto plus = body.find('+', start);
            // Each piece between separators is trimmed, so "Ctrl + T" splits into "Ctrl" and "T",
            // and "Ctrl+" yields a trailing empty part.
            parts.push_back(trim(body.substr(start, plus == std::string_view::npos ? plus : plus - start)));
            if (plus == std::string_view::npos) {
                break;
            }
            start = plus + 1;
        }
    }

    platform::accelerator keys;
    std::optional<std::string> key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto part = parts[i];
        if (part.empty()) {
            // A trailing empty part means the text ended in a single "+", e.g. "Ctrl+"; "Ctrl++"
            // never reaches this.
            if (i + 1 == parts.size()) {
                return make_error("shortcut " + quoted(whole) + " has no key after the last \"+\"");
            }
            return make_error("shortcut " + quoted(whole) + " has an empty part between two \"+\"");
        }
        // Modifier names are tried before key names, and a repeated modifier only ORs into the
        // same bit.
        if (auto mod = modifier_named(lower(part))) {
            // A modifier after the key is refused, so "T+Ctrl" fails.
            if (key) {
                return make_error("in shortcut " + quoted(whole) + " the modifier " + quoted(part) +
                                  " must come before the key");
            }
            keys.modifiers = keys.modifiers | *mod;
            continue;
        }
        auto named = key_named(part);
        if (!named) {
            return make_error("unknown key " + quoted(part) + " in shortcut " + quoted(whole));
        }
        if (key) {
            return make_error("shortcut " + quoted(whole) + " has more than one key (" + quoted(*key) + " and " +
                              quoted(*named) + ")");
        }
        key = std::move(*named);
    }
    // The plus key counts as the one key, so "Ctrl+T++" is refused as having two keys.
    if (plus_key) {
        if (key) {
            return make_error("shortcut " + quoted(whole) + " has more than one key (" + quoted(*key) + " and \"+\")");
        }
        key = "+";
    }
    // E.g. "Ctrl+Shift" ends here.
    if (!key) {
        return make_error("shortcut " + quoted(whole) + " has no key, only modifiers");
    }
    keys.key = std::move(*key);
    return keys;
}

std::string to_string(const platform::accelerator& keys)
{
    std::string out;
    // The order is fixed whatever the input order, so "shift+ctrl+t" prints as "Ctrl+Shift+T".
    const std::array<std::pair<modifier, std::string_view>, 4> order{
        {{modifier::control, "Ctrl"}, {modifier::alt, "Alt"}, {modifier::shift, "Shift"}, {modifier::super, "Super"}}};
    for (const auto& [mod, name] : order) {
        if (platform::has_modifier(keys.modifiers, mod)) {
            out.append(name).append("+");
        }
    }
    return out + keys.key;
}

} // namespace quillet::shortcut
