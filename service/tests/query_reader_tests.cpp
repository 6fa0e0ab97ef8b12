/*
 * Tests query_reader, which reads typed values from an httplib request's query parameters and
 * throws api_error with a status and code for bad input. Each case builds a request, runs one
 * reading through outcome and compares a single text result, so successes and failures are checked
 * the same way.
 */
#include "http/api_error.hpp"
#include "http/query_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using quillet::service::http::api_error;
using quillet::service::http::page_limits;
using quillet::service::http::query_reader;

// Builds a request that holds only the given query parameters.
httplib::Request with_params(const std::vector<std::pair<std::string, std::string>>& params)
{
    httplib::Request req;
    for (const auto& [name, value] : params)
        req.params.emplace(name, value);
    return req;
}

enum class colour {
    red,
    green
};

// Reads one parameter and answers what was read, as text, or the error code it raised.
using reading = std::function<std::string(const query_reader&)>;

// Renders an optional read as text: "absent" when nothing was read, otherwise the value. bool and
// string need their own branches because std::to_string takes neither.
template <typename T>
std::string shown(const std::optional<T>& value)
{
    if (!value)
        return "absent";
    if constexpr (std::is_same_v<T, bool>)
        return *value ? "true" : "false";
    else if constexpr (std::is_same_v<T, std::string>)
        return *value;
    else
        return std::to_string(*value);
}

// Turns a reading into one string: the value on success, or status and code such as "400
// invalid_value" when query_reader throws api_error. Other exceptions escape and fail the test.
std::string outcome(const reading& read, const httplib::Request& req)
{
    try {
        return read(query_reader(req));
    } catch (const api_error& error) {
        return std::to_string(error.status) + " " + error.code;
    }
}

// Default page size and maximum, as the cases show: no page_size gives 50, and 201 is refused.
const page_limits limits{50, 200};

struct read_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> params;
    reading read;
    std::string expected;
};

TEST(QueryReader, ReadsEachKindAndRefusesWrongValuesWithOneSetOfCodes)
{
    const auto date = [](const query_reader& q) { return shown(q.date("from")); };
    const auto id = [](const query_reader& q) { return shown(q.id("user_id")); };
    const auto flag = [](const query_reader& q) { return shown(q.flag("mine")); };
    const auto word = [](const query_reader& q) {
        const auto c = q.choice<colour>("colour", {{"red", colour::red}, {"green", colour::green}});
        return c ? (*c == colour::red ? std::string("red") : std::string("green")) : std::string("absent");
    };
    // Prints page/size@offset, where offset is (page - 1) * size; page 3 of 20 gives 40.
    const auto page = [](const query_reader& q) {
        const auto w = q.page(limits);
        return std::to_string(w.page) + "/" + std::to_string(w.page_size) + "@" + std::to_string(w.offset());
    };
    // The cursor is absent on the first page, and the limit defaults to 50 when not given.
    const auto cursor = [](const query_reader& q) {
        const auto w = q.cursor(limits);
        return shown(w.cursor) + "/" + std::to_string(w.limit);
    };
    const auto offset = [](const query_reader& q) {
        const auto w = q.offset(limits);
        return std::to_string(w.limit) + "@" + std::to_string(w.offset);
    };
    const std::string uuid = "0b6c3b0e-8a4f-4d51-9c2e-1f7a2d3e4b5c";

    // An empty value reads as absent, not invalid, and a limit too large to hold is refused with
    // invalid_value.
    const std::vector<read_case> cases = {
        {"absent date", {}, date, "absent"},
        {"empty date counts as absent", {{"from", ""}}, date, "absent"},
        {"date", {{"from", "2026-02-28"}}, date, "2026-02-28"},
        {"no such day", {{"from", "2026-02-30"}}, date, "400 invalid_date"},
        {"not a date", {{"from", "yesterday"}}, date, "400 invalid_date"},
        {"date with a time", {{"from", "2026-02-28T10:00"}}, date, "400 invalid_date"},
        {"id", {{"user_id", uuid}}, id, uuid},
        {"not an id", {{"user_id", "1 OR 1=1"}}, id, "400 invalid_value"},
        {"flag true", {{"mine", "true"}}, flag, "true"},
        {"flag false", {{"mine", "false"}}, flag, "false"},
        {"flag of another word", {{"mine", "yes"}}, flag, "400 invalid_value"},
        {"choice", {{"colour", "green"}}, word, "green"},
        {"choice is case sensitive", {{"colour", "Green"}}, word, "400 invalid_value"},
        {"unknown choice", {{"colour", "blue"}}, word, "400 invalid_value"},
        {"page defaults", {}, page, "1/50@0"},
        {"page and size", {{"page", "3"}, {"page_size", "20"}}, page, "3/20@40"},
        {"page zero", {{"page", "0"}}, page, "400 invalid_value"},
        {"page size over the maximum", {{"page_size", "201"}}, page, "400 invalid_value"},
        {"page not a number", {{"page", "2x"}}, page, "400 invalid_value"},
        {"first cursor page", {{"limit", "20"}}, cursor, "absent/20"},
        {"next cursor page", {{"cursor", "abc"}}, cursor, "abc/50"},
        {"cursor limit zero", {{"limit", "0"}}, cursor, "400 invalid_value"},
        {"offset defaults", {}, offset, "50@0"},
        {"limit and offset", {{"limit", "200"}, {"offset", "400"}}, offset, "200@400"},
        {"negative offset", {{"offset", "-1"}}, offset, "400 invalid_value"},
        {"limit out of range", {{"limit", "99999999999999999999"}}, offset, "400 invalid_value"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.read, with_params(c.params)), c.expected) << c.what;
}

TEST(QueryReader, NamesTheParameterInItsMessage)
{
    const auto req = with_params({{"to", "31/12/2026"}});
    try {
        (void)query_reader(req).date("to");
        FAIL() << "a malformed date was read";
    } catch (const api_error& error) {
        // The message names the parameter in backticks, so a caller can tell which input was
        // wrong.
        EXPECT_NE(error.message.find("`to`"), std::string::npos) << error.message;
    }
}

} // namespace
