/*
 * Builds the content security policy a page is served with. The base policy is optionally widened
 * for a development service, and a hash source can be added per inline script. inline_scripts
 * scans a lowercased copy of the HTML for script elements without a src attribute and returns
 * their bodies from the original text. policy_with_script_hashes splices the caller's sha256
 * sources into script-src.
 */
#include "assets/csp.hpp"

#include <cctype>

namespace quillet::assets {

namespace {

std::string lower(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

// Whether an opening tag's attribute text has a src attribute.
bool has_src_attribute(std::string_view attributes)
{
    const auto text = lower(attributes);
    std::size_t at = 0;
    // "src" counts only at the start or after whitespace, and only when an '=' follows after
    // optional spaces: "src = x" matches, while "data-src=" and "srcset=" do not.
    while ((at = text.find("src", at)) != std::string::npos) {
        const bool starts_name = at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1]));
        auto after = at + 3;
        while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after]))) {
            ++after;
        }
        if (starts_name && after < text.size() && text[after] == '=') {
            return true;
        }
        at += 3;
    }
    return false;
}

} // namespace

std::string build_policy(std::string_view dev_service_origin)
{
    std::string policy(base_content_security_policy);
    if (!dev_service_origin.empty()) {
        const std::string_view connect = "connect-src 'self' https:";
        // Relies on the base policy containing exactly this connect-src text; the origin goes
        // right after it, giving "connect-src 'self' https: <origin>".
        policy.insert(policy.find(connect) + connect.size(), " " + std::string(dev_service_origin));
    }
    return policy;
}

std::vector<std::string> inline_scripts(std::string_view html)
{
    std::vector<std::string> scripts;
    // lower keeps one character per character, so positions found in this copy also index html,
    // and bodies are cut from html with their original case.
    const auto text = lower(html);
    std::size_t at = 0;
    while ((at = text.find("<script", at)) != std::string::npos) {
        // The tag name must end here ("<scripts" is another element).
        const auto name_end = at + 7;
        if (name_end < text.size() && !std::isspace(static_cast<unsigned char>(text[name_end])) &&
            text[name_end] != '>' && text[name_end] != '/') {
            at = name_end;
            continue;
        }
        // Find the end of the opening tag, skipping quoted attribute values.
        std::size_t tag_end = name_end;
        char quote = 0;
        for (; tag_end < text.size(); ++tag_end) {
            const char c = text[tag_end];
            if (quote) {
                if (c == quote) {
                    quote = 0;
                }
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        // An unterminated opening tag or a missing closing tag ends the scan; the scripts found so
        // far are still returned.
        if (tag_end >= text.size()) {
            break;
        }
        const auto body_start = tag_end + 1;
        const auto close = text.find("</script", body_start);
        if (close == std::string::npos) {
            break;
        }
        if (!has_src_attribute(html.substr(name_end, tag_end - name_end))) {
            scripts.emplace_back(html.substr(body_start, close - body_start));
        }
        // Steps past the eight characters of "</script" before searching for the next element.
        at = close + 8;
    }
    return scripts;
}

std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& sha256_sources)
{
    std::string out(policy);
    const std::string directive = "script-src";
    auto at = out.find(directive);
    // A policy without script-src gets one that allows 'self' before the hashes are added.
    if (at == std::string::npos) {
        out += "; script-src 'self'";
        at = out.find(directive);
    }
    // The sources go at the end of the first script-src directive, before its ';', for example
    // "script-src 'self' 'sha256-A'; base-uri".
    auto end = out.find(';', at);
    if (end == std::string::npos) {
        end = out.size();
    }
    std::string extra;
    for (const auto& source : sha256_sources) {
        extra += " '" + source + "'";
    }
    out.insert(end, extra);
    return out;
}

} // namespace quillet::assets
