/*
 * Tests both directions of the bridge between the web page and the native side. It checks that
 * decoding a call message yields the id, command and arguments, or the exact error text and the id
 * to reply to. It checks that reply, event and bootstrap scripts let values cross only as JSON
 * literals. It also checks the origin check: it admits only the embedded origin's main frame, plus
 * a development server origin when one is configured, and it logs rejections.
 */
#include <gtest/gtest.h>

#include "lib/bridge_protocol.hpp"

namespace quillet {
namespace {

TEST(DecodeCall, ReadsIdCommandAndArguments)
{
    auto call = decode_call(R"({"id": 7, "cmd": "keychain_get", "args": {"key": "access_token"}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, 7u);
    EXPECT_EQ(call->command, "keychain_get");
    // Arguments arrive as a JSON object, unchanged.
    EXPECT_EQ(call->args, json({{"key", "access_token"}}));

    // Missing or null args mean no arguments.
    for (const char* text : {R"({"id":1,"cmd":"frontend_ready"})", R"({"id":1,"cmd":"frontend_ready","args":null})"}) {
        auto bare = decode_call(text);
        ASSERT_TRUE(bare) << text;
        EXPECT_EQ(bare->args, json::object());
    }
}

TEST(DecodeCall, RejectsMalformedMessages)
{
    struct row {
        std::string text;
        const char* error;
        std::uint64_t reply_id;
    };
    // id_for_reply stays 0 until a valid positive integer id has been read. After that, a bad cmd
    // or args still yields that id, so the error can be answered; for example {"id":4} gives reply
    // id 4. The 23-character row is a valid object followed by a NUL and "tail", and the trailing
    // bytes make it not JSON. The oversized row fails on size, not on parsing.
    const std::vector<row> rows{
        {"", "message is not JSON", 0},
        {"{not json", "message is not JSON", 0},
        {std::string("{\"id\":1,\"cmd\":\"x\"}\0tail", 23), "message is not JSON", 0},
        {"[1,2]", "message is not a JSON object", 0},
        {R"({"cmd":"frontend_ready"})", "message id must be a positive integer", 0},
        {R"({"id":0,"cmd":"frontend_ready"})", "message id must be a positive integer", 0},
        {R"({"id":-3,"cmd":"frontend_ready"})", "message id must be a positive integer", 0},
        {R"({"id":1.5,"cmd":"frontend_ready"})", "message id must be a positive integer", 0},
        {R"({"id":"4","cmd":"frontend_ready"})", "message id must be a positive integer", 0},
        {R"({"id":4})", "message cmd must be a non-empty string", 4},
        {R"({"id":4,"cmd":""})", "message cmd must be a non-empty string", 4},
        {R"({"id":4,"cmd":["x"]})", "message cmd must be a non-empty string", 4},
        {R"({"id":5,"cmd":"timer_set_recents","args":[1]})", "command timer_set_recents: args must be an object", 5},
        {std::string(max_message_bytes + 1, ' '), "message is too large", 0},
    };
    for (const auto& r : rows) {
        decode_failure failure;
        auto call = decode_call(r.text, &failure);
        ASSERT_FALSE(call) << r.text.substr(0, 60);
        EXPECT_EQ(call.error_text(), r.error) << r.text.substr(0, 60);
        EXPECT_EQ(failure.id_for_reply, r.reply_id) << r.text.substr(0, 60);
    }
}

TEST(ScriptSplicing, ValuesCrossOnlyAsJson)
{
    // The text tries to close the string and call, end the script element, and includes U+2028, a
    // line separator.
    const std::string hostile = "\");alert(1);//\u2028</script><script>x()</script>";
    const auto reply = reply_script(3, false, json(hostile));
    EXPECT_EQ(reply.find("</script"), std::string::npos);
    EXPECT_EQ(reply.find("\u2028"), std::string::npos);
    EXPECT_NE(reply.find("\\u2028"), std::string::npos);
    // The spliced value parses back to exactly the original text.
    const auto start = reply.find(",false,") + 7;
    const auto end = reply.rfind(");");
    EXPECT_EQ(json::parse(reply.substr(start, end - start)), json(hostile));
    // The reply is guarded, so it does nothing when the bridge object is absent.
    EXPECT_EQ(reply.rfind("window.__QUILLET_NATIVE__&&window.__QUILLET_NATIVE__.__reply(3,false,", 0), 0u);

    const auto event = emit_script("tray-resume-recent", json("a\"b"));
    // The event name and payload are both spliced in as JSON strings, with the inner quote
    // escaped.
    EXPECT_EQ(event, R"(window.__QUILLET_NATIVE__&&window.__QUILLET_NATIVE__.__emit("tray-resume-recent","a\"b");)");
    // A payload with invalid UTF-8 is replaced, not thrown on.
    EXPECT_NO_THROW((void)emit_script("x", json(std::string("\xff\xfe"))));
}

TEST(BridgeScript, DefinesAFrozenObjectWithTheBackendChannel)
{
    const auto script =
        bridge_script("linux", "(t) => window.webkit.messageHandlers.quillet.postMessage(t)", "tok\"en");
    EXPECT_NE(script.find("platform: \"linux\""), std::string::npos);
    EXPECT_NE(script.find("window.webkit.messageHandlers.quillet.postMessage(t)"), std::string::npos);
    // The token is embedded as a JSON string literal, so its quote is escaped.
    EXPECT_NE(script.find(R"(const token = "tok\"en";)"), std::string::npos);
    EXPECT_NE(script.find("Object.freeze(native)"), std::string::npos);
    EXPECT_NE(script.find("window.top !== window"), std::string::npos);
    // Any '@' left over means a template placeholder was not substituted.
    EXPECT_EQ(script.find('@'), std::string::npos) << "a template marker was left in";
}

TEST(OriginPolicy, OnlyTheEmbeddedOriginsMainFrame)
{
    origin_policy policy("quillet://localhost", "");
    using platform::frame_kind;
    // Only the embedded origin's main frame is accepted.
    EXPECT_TRUE(policy.allows({"popover", "quillet://localhost", frame_kind::main, "{}"}));
    EXPECT_FALSE(policy.allows({"popover", "https://evil.example", frame_kind::main, "{}"}));
    // The repeated call from the same origin adds no second log entry, as the list of logged
    // rejections shows.
    EXPECT_FALSE(policy.allows({"popover", "https://evil.example", frame_kind::main, "{}"}));
    // A subframe is rejected even from the embedded origin.
    EXPECT_FALSE(policy.allows({"popover", "quillet://localhost", frame_kind::sub, "{}"}));
    EXPECT_FALSE(policy.allows({"main", "http://localhost:5173", frame_kind::main, "{}"}));
    // Origins are compared whole, so a host that merely starts with "localhost" does not pass.
    EXPECT_FALSE(policy.allows({"main", "quillet://localhost.evil", frame_kind::main, "{}"}));
    EXPECT_EQ(policy.logged(), (std::vector<std::string>{"[bridge] rejected call from https://evil.example",
                                                         "[bridge] rejected call from quillet://localhost",
                                                         "[bridge] rejected call from http://localhost:5173",
                                                         "[bridge] rejected call from quillet://localhost.evil"}));
}

TEST(OriginPolicy, DevelopmentServerOnlyWhenConfigured)
{
    // The second argument is the development server origin. An empty one, as above, admits none.
    origin_policy policy("quillet://localhost", "http://localhost:5173");
    EXPECT_TRUE(policy.allows({"main", "http://localhost:5173", platform::frame_kind::main, "{}"}));
    // The port is part of the origin, so 5174 is refused.
    EXPECT_FALSE(policy.allows({"main", "http://localhost:5174", platform::frame_kind::main, "{}"}));
    // Subframes are refused for the development origin too.
    EXPECT_FALSE(policy.allows({"main", "http://localhost:5173", platform::frame_kind::sub, "{}"}));
}

TEST(OriginOf, SchemeHostAndPort)
{
    // Path, query and fragment are dropped.
    EXPECT_EQ(origin_of("quillet://localhost/app.html?x=1#y"), "quillet://localhost");
    // Scheme and host are lowercased and the port is kept.
    EXPECT_EQ(origin_of("HTTP://LocalHost:5173/"), "http://localhost:5173");
    // User information before '@' is not part of the origin.
    EXPECT_EQ(origin_of("https://user:pw@evil.example/x"), "https://evil.example");
    // A URL without a host gives the opaque origin "null".
    EXPECT_EQ(origin_of("about:blank"), "null");
    EXPECT_EQ(origin_of("quillet://localhost"), "quillet://localhost");
}

} // namespace
} // namespace quillet
