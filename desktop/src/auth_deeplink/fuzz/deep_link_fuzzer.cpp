/*
 * Fuzz entry point that runs one input through every decoder in auth_callback. It traps when an
 * emitted callback dumps to empty text, or when form decoding yields text that to_valid_utf8 would
 * still change.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth_deeplink/auth_callback.hpp"

namespace {

// Every value that leaves the decoder must be valid UTF-8, or the event cannot be encoded.
void check(const quillet::auth::auth_callback& callback)
{
    const auto text = quillet::auth::to_payload(callback).dump();
    if (text.empty()) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto callback = quillet::auth::callback_from_url(input)) {
        check(*callback);
    }
    for (const auto& callback : quillet::auth::callbacks_from_payload(input)) {
        check(callback);
    }
    if (auto callback = quillet::auth::callback_from_request_target(input)) {
        check(*callback);
    }
    // Idempotence check: the output of decode_form_component must already be valid UTF-8, so
    // repairing it a second time must change nothing.
    const auto decoded = quillet::auth::decode_form_component(input);
    if (quillet::auth::to_valid_utf8(decoded) != decoded) {
        __builtin_trap();
    }
    return 0;
}
