/*
 * Normalises phase names with ICU. trimmed_name strips invisible space from both ends.
 * phase_name_key also applies NFKC and root-locale lower-casing to build the key that decides
 * whether two names are the same. Both decode UTF-8 into a UnicodeString, trim by code point and
 * encode back to UTF-8.
 */
#include "phases/phase_name.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace quillet::service::phases {

namespace {
// White space as the web client's trim() sees it: spaces of every kind, line breaks and the
// byte order mark.
bool is_trimmed(UChar32 c)
{
    // The test covers the space-separator category, tab through carriage return (0x09 to 0x0D),
    // the byte order mark, and the line and paragraph separators.
    return u_charType(c) == U_SPACE_SEPARATOR || (c >= 0x09 && c <= 0x0D) || c == 0xFEFF || c == 0x2028 || c == 0x2029;
}

icu::UnicodeString trim(const icu::UnicodeString& text)
{
    int32_t start = 0;
    int32_t end = text.length();
    // The scan steps by code point, so a surrogate pair is tested and skipped as one character.
    while (start < end && is_trimmed(text.char32At(start)))
        start = text.moveIndex32(start, 1);
    // The end > start guard stops the two scans from crossing, so input made only of space gives
    // an empty string.
    while (end > start) {
        const int32_t before = text.moveIndex32(end, -1);
        if (!is_trimmed(text.char32At(before)))
            break;
        end = before;
    }
    return icu::UnicodeString(text, start, end - start);
}

std::string to_utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}
} // namespace

std::string trimmed_name(std::string_view name)
{
    return to_utf8(
        trim(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))));
}

std::string phase_name_key(std::string_view name)
{
    UErrorCode status = U_ZERO_ERROR;
    // The NFKC instance is owned by ICU and is not deleted here. A failure to obtain it throws
    // rather than producing a key.
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status))
        throw std::runtime_error("Unicode normalisation is not available.");
    const auto text =
        trim(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))));
    // Trimming happens before normalising, so the key and trimmed_name agree on which ends count
    // as space.
    auto normalised = nfkc->normalize(text, status);
    if (U_FAILURE(status))
        throw std::runtime_error("Unicode normalisation failed.");
    // Lower-casing without a language, as the web client's toLowerCase() does.
    normalised.toLower(icu::Locale::getRoot());
    return to_utf8(normalised);
}

} // namespace quillet::service::phases
