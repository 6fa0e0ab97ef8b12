#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth_deeplink/auth_callback.hpp"
#include "auth_deeplink/loopback_request.hpp"

// Feeds the input in pieces whose sizes come from the input itself, and checks the reader
// agrees with itself when fed all at once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::size_t step = 1 + data[0] % 64;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const quillet::auth::request_limits limits{512, 1024};

    quillet::auth::request_reader whole(limits);
    const auto whole_state = whole.feed(input);

    quillet::auth::request_reader pieces(limits);
    auto state = quillet::auth::request_state::incomplete;
    for (std::size_t at = 0; at < input.size(); at += step) {
        state = pieces.feed(input.substr(at, step));
    }
    if (state != whole_state) {
        __builtin_trap();
    }
    if (state == quillet::auth::request_state::complete) {
        if (pieces.target() != whole.target()) {
            __builtin_trap();
        }
        if (auto callback = quillet::auth::callback_from_request_target(pieces.target())) {
            (void)quillet::auth::to_payload(*callback).dump();
        }
    }
    return 0;
}
