#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::service::http {

enum class content_encoding {
    identity,
    gzip,
    brotli
};

// The name of an encoding as it appears in Content-Encoding.
std::string_view encoding_name(content_encoding encoding);

// Whether this build can produce brotli (it needs libbrotlienc at build time).
bool brotli_available();

// The whole input compressed (gzip at its best level, brotli at a level fast enough for start-up), or nothing when the
// encoder fails or the encoding is unavailable in this build.
std::optional<std::string> compress(content_encoding encoding, std::string_view input);

// Which stored encoding answers a request with this Accept-Encoding value: the acceptable one
// with the highest weight, brotli before gzip on a tie, identity when neither is acceptable.
// "q=0" refuses a coding; "*" stands for every coding the header does not name.
content_encoding choose_encoding(std::string_view accept_encoding, bool have_gzip, bool have_brotli);

} // namespace quillet::service::http
