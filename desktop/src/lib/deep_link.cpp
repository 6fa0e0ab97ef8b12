#include "lib/deep_link.hpp"

#include <cctype>

namespace quillet {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

bool is_deep_link(std::string_view argument)
{
    constexpr std::string_view scheme = "quillettime:";
    if (argument.size() < scheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(argument[i])) != scheme[i]) {
            return false;
        }
    }
    return true;
}

std::string form_decode(std::string_view component)
{
    std::string out;
    out.reserve(component.size());
    for (std::size_t i = 0; i < component.size(); ++i) {
        const char c = component[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < component.size() && hex_value(component[i + 1]) >= 0 && hex_value(component[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(component[i + 1]) * 16 + hex_value(component[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<json> auth_callback_from_url(std::string_view url)
{
    const auto fragment = url.find('#');
    if (fragment != std::string_view::npos) {
        url = url.substr(0, fragment);
    }
    const auto question = url.find('?');
    if (question == std::string_view::npos) {
        return std::nullopt;
    }
    auto query = url.substr(question + 1);
    std::optional<std::string> code;
    std::optional<std::string> error;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (piece.empty()) {
            continue;
        }
        const auto equals = piece.find('=');
        const auto name = form_decode(piece.substr(0, equals));
        const auto value = equals == std::string_view::npos ? std::string{} : form_decode(piece.substr(equals + 1));
        if (name == "code" && !code) {
            code = value;
        } else if (name == "error" && !error) {
            error = value;
        }
    }
    if (!code && !error) {
        return std::nullopt;
    }
    json payload = json::object();
    payload["code"] = code ? json(*code) : json(nullptr);
    payload["error"] = error ? json(*error) : json(nullptr);
    return payload;
}

} // namespace quillet
