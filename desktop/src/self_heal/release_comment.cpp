/*
 * Builds and parses the trusted comment that pins a release to a version and a target.
 * release_comment writes the two fields in a fixed order. read_release_comment splits on spaces
 * and tabs, keeps only the version and target fields, and refuses a repeated one. It then checks
 * the version text with parse_version.
 */
#include "self_heal/release_comment.hpp"

#include <algorithm>
#include <optional>

#include "self_heal/semver.hpp"

namespace quillet::self_heal {

std::string release_comment(std::string_view version, std::string_view target)
{
    // Neither value may contain a space or tab, since read_release_comment splits fields on them
    // and would read such a value as two fields.
    return "version:" + std::string(version) + " target:" + std::string(target);
}

result<signed_release> read_release_comment(std::string_view comment)
{
    std::optional<std::string> version;
    std::optional<std::string> target;
    std::size_t at = 0;
    while (at < comment.size()) {
        const auto start = comment.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) {
            break;
        }
        // A field runs to the next space or tab; when there is none, find_first_of returns npos
        // and min turns it into the comment's end.
        const auto end = std::min(comment.find_first_of(" \t", start), comment.size());
        const auto field = comment.substr(start, end - start);
        at = end;
        const auto colon = field.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const auto name = field.substr(0, colon);
        // Names match exactly and case-sensitively, so "Version:x" or "timestamp:1" leaves slot
        // null and the field is skipped.
        auto* slot = name == "version" ? &version : name == "target" ? &target : nullptr;
        if (!slot) {
            continue;
        }
        // A second value would let a reader and a signer disagree on which one counts.
        if (*slot) {
            return make_error("the update signature's trusted comment names its " + std::string(name) + " twice");
        }
        *slot = std::string(field.substr(colon + 1));
    }
    // A present but empty value such as "version:" counts as missing.
    if (!version || version->empty() || !target || target->empty()) {
        return make_error("the update signature's trusted comment does not name a version and target");
    }
    // The parsed value is only checked and then discarded, so the version text is returned as
    // written, including any leading "v".
    if (auto parsed = parse_version(*version); !parsed) {
        return make_error("the update signature's trusted comment has an invalid version: " + parsed.error_text());
    }
    return signed_release{std::move(*version), std::move(*target)};
}

} // namespace quillet::self_heal
