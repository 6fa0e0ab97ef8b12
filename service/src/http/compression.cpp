/*
 * Compresses a whole response body in one pass with gzip or, when the build includes the brotli
 * encoder, brotli, and picks which stored encoding answers a request by parsing its
 * Accept-Encoding header. choose_encoding splits the header on commas, lowercases each coding name
 * and asks weight for its q value in thousandths. compress hands the input to a one-shot encoder
 * that sizes its output from the library's worst-case bound, so a single call finishes the stream.
 * Identity returns the input unchanged as a new string.
 */
#include "http/compression.hpp"

#include <zlib.h>

#if QUILLET_WITH_BROTLI
#include <brotli/encode.h>
#endif

#include <algorithm>
#include <cctype>

namespace quillet::service::http {

namespace {
std::optional<std::string> gzip(std::string_view input)
{
    z_stream stream{};
    // 15 window bits plus 16 asks zlib for a gzip header and trailer instead of a zlib one.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // deflateBound is the worst case for this input size, so one Z_FINISH call has room for the
    // whole stream; if it still stops short, result is not Z_STREAM_END and nothing is returned.
    std::string out(deflateBound(&stream, static_cast<uLong>(input.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // total_out is read before deflateEnd frees the stream state, trimming the buffer from the
    // bound down to the bytes actually written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    return out;
}

std::optional<std::string> brotli([[maybe_unused]] std::string_view input)
{
#if QUILLET_WITH_BROTLI
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    // A zero bound means the encoder cannot promise an output size for an input this large.
    if (size == 0)
        return std::nullopt;
    std::string out(size, '\0');
    // Quality 5 compresses the whole web client about as fast as gzip at its best, and smaller;
    // the top quality saves another 8% but takes thirty times as long, which start-up would wait for.
    constexpr int quality = 5;
    // On entry size holds the buffer's capacity; on success the encoder replaces it with the bytes
    // written, which the resize below keeps.
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, input.size(),
                               reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        return std::nullopt;
    out.resize(size);
    return out;
#else
    return std::nullopt;
#endif
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// A weight in thousandths, as the header's "q=" parameter allows (0 to 1, three decimals);
// a malformed weight refuses the coding.
int weight(std::string_view parameters)
{
    // With no q parameter a coding is fully accepted at 1000; parameters other than q are skipped,
    // and a later q replaces an earlier one.
    int result = 1000;
    std::size_t pos = 0;
    while (pos < parameters.size()) {
        auto end = parameters.find(';', pos);
        if (end == std::string_view::npos)
            end = parameters.size();
        const auto parameter = trim(parameters.substr(pos, end - pos));
        pos = end + 1;
        if (parameter.size() < 2 || std::tolower(static_cast<unsigned char>(parameter[0])) != 'q' ||
            parameter[1] != '=')
            continue;
        const auto value = parameter.substr(2);
        // The value must look like "d" or "d.ddd" at most, starting with 0 or 1; anything else
        // scores 0 and so refuses the coding.
        if (value.empty() || value.size() > 5 || (value[0] != '0' && value[0] != '1'))
            return 0;
        if (value.size() > 1 && value[1] != '.')
            return 0;
        // Each decimal place adds its digit times 100, then 10, then 1: "0.85" gives 0 + 800 + 50
        // = 850, "1" gives 1000, "0." gives 0.
        int thousandths = (value[0] - '0') * 1000;
        int scale = 100;
        for (std::size_t i = 2; i < value.size(); ++i, scale /= 10) {
            if (!std::isdigit(static_cast<unsigned char>(value[i])))
                return 0;
            thousandths += (value[i] - '0') * scale;
        }
        // Values above one, such as "1.5" giving 1500, refuse the coding instead of outranking
        // 1000.
        result = thousandths > 1000 ? 0 : thousandths;
    }
    return result;
}
} // namespace

std::string_view encoding_name(content_encoding encoding)
{
    switch (encoding) {
    case content_encoding::gzip:
        return "gzip";
    case content_encoding::brotli:
        return "br";
    case content_encoding::identity:
        break;
    }
    // An out-of-range enum value also reads as identity.
    return "identity";
}

bool brotli_available()
{
    return QUILLET_WITH_BROTLI != 0;
}

std::optional<std::string> compress(content_encoding encoding, std::string_view input)
{
    switch (encoding) {
    case content_encoding::gzip:
        return gzip(input);
    case content_encoding::brotli:
        return brotli(input);
    case content_encoding::identity:
        break;
    }
    // Identity comes back as a copy of the input, never as nullopt.
    return std::string(input);
}

content_encoding choose_encoding(std::string_view accept_encoding, bool have_gzip, bool have_brotli)
{
    // Weights of gzip, brotli and "*", or -1 where the header does not name them.
    int gzip_weight = -1;
    int brotli_weight = -1;
    int any_weight = -1;
    std::size_t pos = 0;
    while (pos < accept_encoding.size()) {
        auto end = accept_encoding.find(',', pos);
        if (end == std::string_view::npos)
            end = accept_encoding.size();
        const auto item = trim(accept_encoding.substr(pos, end - pos));
        pos = end + 1;
        const auto semicolon = item.find(';');
        const auto coding = lower(trim(item.substr(0, semicolon)));
        // An item with no ';' gets the full weight; otherwise only the text after its first ';' is
        // weighed, and a coding named twice keeps its higher weight.
        const int w = semicolon == std::string_view::npos ? 1000 : weight(item.substr(semicolon + 1));
        if (coding == "gzip" || coding == "x-gzip")
            gzip_weight = std::max(gzip_weight, w);
        else if (coding == "br")
            brotli_weight = std::max(brotli_weight, w);
        else if (coding == "*")
            any_weight = std::max(any_weight, w);
    }
    // An unnamed coding takes the "*" weight, which stays -1 when "*" is absent too, so such a
    // coding is never chosen.
    if (gzip_weight < 0)
        gzip_weight = any_weight;
    if (brotli_weight < 0)
        brotli_weight = any_weight;
    if (!have_gzip)
        gzip_weight = 0;
    if (!have_brotli)
        brotli_weight = 0;
    // Example: "gzip;q=0.8, br;q=0.8" ties at 800 and picks brotli; "gzip, *;q=0" gives gzip 1000
    // against brotli 0 and picks gzip; an empty header leaves both at -1 and gives identity.
    if (brotli_weight > 0 && brotli_weight >= gzip_weight)
        return content_encoding::brotli;
    if (gzip_weight > 0)
        return content_encoding::gzip;
    return content_encoding::identity;
}

} // namespace quillet::service::http
