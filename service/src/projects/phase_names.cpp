/*
 * Builds the key used to compare phase names, using ICU for NFKC normalisation, trimming and
 * lower-casing. When ICU reports a failure or the converted text is bogus, it falls back to plain
 * ASCII trimming of the original bytes.
 */
#include "projects/phase_names.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace quillet::service::projects {

std::string trimmed(std::string_view name)
{
    // Only these six ASCII characters count as space here. Other Unicode spaces are left for the
    // ICU trim in phase_name_key.
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = name.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    const auto last = name.find_last_not_of(space);
    // Example: for "  Design\t", first is 2 and last is 7, so substr(2, 6) gives "Design".
    return std::string(name.substr(first, last - first + 1));
}

std::string phase_name_key(std::string_view name)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    if (U_FAILURE(status) || text.isBogus())
        return trimmed(name);
    auto normal = nfkc->normalize(text, status);
    if (U_FAILURE(status))
        return trimmed(name);
    // Normalisation can turn compatibility spaces into plain ones, so trimming comes after it.
    normal.trim();
    // A fixed locale keeps keys the same whatever the server's default locale is.
    normal.toLower(icu::Locale("en", "US"));
    std::string out;
    normal.toUTF8String(out);
    return out;
}

} // namespace quillet::service::projects
