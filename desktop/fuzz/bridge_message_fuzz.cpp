// Feeds arbitrary bytes to the bridge as a page message: decoding, the origin rule, the
// argument checks and the commands must answer or refuse, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/manual_clock.hpp"
#include "lib/bridge_protocol.hpp"
#include "lib/commands.hpp"
#include "platform/sim/sim_platform.hpp"

namespace {

class null_sink final : public quillet::event_sink {
public:
    void emit(std::string_view, const quillet::json&) override {}
};

struct world {
    quillet::manual_clock time;
    quillet::platform::sim::sim_facilities platform;
    quillet::managed_state state{time};
    null_sink events;
    quillet::command_table table = quillet::make_command_table(
        {state, platform, events, {}, [] { return quillet::json(nullptr); }, [] { return std::nullopt; }});
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static world w;
    const std::string text(reinterpret_cast<const char*>(data), size);
    quillet::decode_failure failure;
    auto call = quillet::decode_call(text, &failure);
    if (!call) {
        (void)quillet::reply_script(failure.id_for_reply, false, quillet::json(failure.message));
        return 0;
    }
    // Commands that would act on the outside world stay out; the rest run for real.
    if (call->command.rfind("process:", 0) == 0) {
        return 0;
    }
    auto outcome = w.table.invoke(quillet::call_context{"popover"}, call->command, call->args);
    (void)quillet::reply_script(call->id, outcome.has_value(),
                                outcome ? *outcome : quillet::json(outcome.error_text()));
    (void)quillet::emit_script(call->command, call->args);
    return 0;
}
