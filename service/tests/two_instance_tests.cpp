// Two service processes on one database, as behind a load balancer: each request may reach either.
// The database is a fresh SQLite file (both processes open it in WAL mode), or the PostgreSQL
// database named by QUILLET_TEST_POSTGRES when that is set.
#include "child_service.hpp"
#include "common/ids.hpp"
#include "test_server.hpp"
#include "together.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace quillet::service {
namespace {

using testing::child_service;
using testing::reply;
using testing::together;

// Every instance is started with this same value; the tests below expect what one instance issues,
// a token or a cookie, to be accepted by the other.
const std::string secret = "two-instance-secret-two-instance-secret-0123";

// One instance, with the calls a browser or an app makes.
class instance {
public:
    // Starts a child process on `database`, passing `extra` as further command-line arguments: the
    // seed for the first instance, the public origin for the second. The child lives as long as
    // this object.
    instance(const std::string& database, const std::vector<std::string>& extra = {})
        : m_process(std::make_unique<child_service>(database, secret, extra))
    {
    }

    // SetUp takes a port of 0 or less to mean the child did not start.
    int port() const { return m_process->port(); }
    std::string origin() const { return m_process->origin(); }
    // SIGKILL gives the child no chance to finish requests in flight. The kill test uses this to
    // cut an instance off mid-write.
    void kill() { m_process->stop(SIGKILL); }

    // Each call makes a fresh client, so concurrent callers share no connection. A transport
    // failure is not thrown. It comes back as status 0 with the error in the body, so callers that
    // check statuses treat it like any other unexpected answer.
    reply send(const std::string& method, const std::string& path, const std::string& body = {},
               httplib::Headers headers = {}) const
    {
        httplib::Client client("127.0.0.1", port());
        // The one-argument form takes seconds. A stalled instance then shows up as a transport
        // error instead of hanging the test.
        client.set_read_timeout(30);
        httplib::Request req;
        req.method = method;
        req.path = path;
        req.headers = std::move(headers);
        // A GET carries no body. Any other method sends `body` as JSON unless the caller set its
        // own Content-Type, as the provider's form post does.
        if (method != "GET") {
            req.body = body;
            if (!req.has_header("Content-Type"))
                req.headers.emplace("Content-Type", "application/json");
        }
        const auto result = client.send(req);
        if (!result)
            return reply{0, "transport error: " + httplib::to_string(result.error()), {}};
        return reply{result->status, result->body, result->headers};
    }
    // A null `body` (the default) sends an empty body; anything else is serialised. The token
    // travels as a Bearer Authorization header.
    reply call(const std::string& method, const std::string& path, const std::string& token,
               const nlohmann::json& body = nullptr) const
    {
        return send(method, path, body.is_null() ? std::string() : body.dump(), {{"Authorization", "Bearer " + token}});
    }

private:
    std::unique_ptr<child_service> m_process;
};

// Keeps the name=value part of a Set-Cookie header, the form a Cookie request header carries. For
// example, "a=1; Path=/" becomes "a=1". With no ';' present, find returns npos and the whole
// string is kept.
std::string cookie_pair(const std::string& set_cookie)
{
    return set_cookie.substr(0, set_cookie.find(';'));
}

// The sign-in steps up to the service's callback, landing on different instances: the start and the
// provider's form on `first`, the callback (which redeems the provider's code) on `second`. Answers
// the callback's reply and the start's cookie, or the step that failed.
struct callback_outcome {
    // The callback's reply, left default-constructed when an earlier step failed.
    reply done;
    // The start's cookie pair, as it was sent with the callback.
    std::string nonce_cookie;
    // Empty on success. Otherwise it names the failing step and what it answered.
    std::string failure;
};
// Each step must answer the 302 a browser would follow. The form post copies client_id,
// redirect_uri and state from the start's Location, so the redirect back carries the state the
// start issued.
callback_outcome callback_across(const instance& first, const instance& second, const std::string& email,
                                 const std::string& start_query)
{
    // `start_query` picks the region and, for an app sign-in, the client and the app challenge.
    const auto start = first.send("GET", "/api/auth/smartsheet/start?" + start_query);
    if (start.status != 302)
        return {{}, "", "start answered " + std::to_string(start.status)};
    const auto authorize = start.header("Location");
    const auto submitted =
        first.send("POST", "/api/auth/simulated/authorize",
                   "name=Roaming+Person&email=" + email + "&client_id=" + testing::query_param(authorize, "client_id") +
                       "&redirect_uri=" + testing::query_param(authorize, "redirect_uri") +
                       "&state=" + testing::query_param(authorize, "state"),
                   {{"Content-Type", "application/x-www-form-urlencoded"}});
    if (submitted.status != 302)
        return {{}, "", "the provider's form answered " + std::to_string(submitted.status)};
    const auto back = submitted.header("Location");
    // Only the path and query are kept from Location. The request then goes to `second` whichever
    // host the redirect names, which here is the first instance's public origin.
    const auto path = back.find("/api/auth/smartsheet/callback?");
    if (path == std::string::npos)
        return {{}, "", "the provider sent the browser to " + back};
    // Cookies are kept per host, not per port: the browser brings the start's nonce to either.
    const auto nonce = cookie_pair(start.header("Set-Cookie"));
    return {second.send("GET", back.substr(path), {}, {{"Cookie", nonce}}), nonce, ""};
}

// A browser sign-in across instances as above, with the refresh on `first` again. Answers the
// access token, or the step that failed.
std::pair<std::string, std::string> sign_in_across(const instance& first, const instance& second,
                                                   const std::string& email)
{
    // The start and the form land on `first` and the callback on `second`; the refresh below goes
    // back to `first`.
    const auto [done, nonce, failure] = callback_across(first, second, email, "region=us");
    if (!failure.empty())
        return {"", failure};
    // A successful callback sets the refresh cookie. rfind(prefix, 0) is a starts-with test.
    const auto refresh_cookie = cookie_pair(done.header("Set-Cookie"));
    if (done.status != 302 || refresh_cookie.rfind("quillet_refresh=", 0) != 0)
        return {"", "the callback answered " + std::to_string(done.status) + " to " + done.header("Location")};
    const auto refreshed = first.send("POST", "/api/auth/refresh", {}, {{"Cookie", refresh_cookie}});
    // An error or non-JSON reply leaves the token empty, and the failure then reports the
    // refresh's status.
    const auto token = refreshed.json().value("access_token", std::string());
    return {token, token.empty() ? "the refresh answered " + std::to_string(refreshed.status) : ""};
}

// Today's UTC date moved by whole days, as YYYY-MM-DD; for example, -1 gives yesterday. The buffer
// holds the ten characters plus the terminator, and gmtime_r keeps concurrent callers off a shared
// static result.
std::string utc_date(int days_from_today)
{
    const std::time_t at = std::time(nullptr) + days_from_today * 86'400;
    std::tm parts{};
    gmtime_r(&at, &parts);
    char text[11];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

class TwoInstances : public ::testing::Test {
protected:
    // A non-empty QUILLET_TEST_POSTGRES picks the database; otherwise each test gets a SQLite file
    // in its own temporary folder. Only the first instance gets --seed demo. The second starts
    // after the first has come up.
    void SetUp() override
    {
        const char* postgres = std::getenv("QUILLET_TEST_POSTGRES");
        database = postgres && *postgres ? std::string(postgres) : (folder / "service.db").string();
        a = std::make_unique<instance>(database, std::vector<std::string>{"--seed", "demo"});
        // A fatal failure in SetUp makes googletest skip the test body.
        ASSERT_GT(a->port(), 0) << "the first instance did not start";
        // Both answer for one public address (the first one's here), as behind a load balancer.
        b = std::make_unique<instance>(database, std::vector<std::string>{"--public-origin", a->origin()});
        ASSERT_GT(b->port(), 0) << "the second instance did not start";
    }

    // Even n goes to `a` and odd n to `b`, so threads 0 to 9 split five and five.
    const instance& either(int n) const { return n % 2 ? *b : *a; }

    // The member's token, and a project, activity and phase they may log time on.
    void sign_in_member()
    {
        // This ASSERT only returns from the helper, which is why the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        const auto [token, failure] = sign_in_across(*a, *b, "member@demo.quillet.test");
        ASSERT_EQ(failure, "");
        member = token;
        const auto recent = a->call("GET", "/api/time-entries/recent", member).json();
        ASSERT_TRUE(recent.is_array() && !recent.empty()) << recent.dump();
        // The first recent entry supplies a project, task and phase that already go together. Its
        // camelCase answer keys become the snake_case request fields.
        combination = {{"project_id", recent[0]["projectId"]},
                       {"task_id", recent[0]["taskId"]},
                       {"phase_id", recent[0]["phaseId"]}};
    }

    // The member's entries from yesterday to tomorrow, read from `from`.
    nlohmann::json recent_entries(const instance& from) const
    {
        // Yesterday to tomorrow in UTC, so the window covers entries written during the test with
        // utc_date(0).
        return from.call("GET", "/api/time-entries?from=" + utc_date(-1) + "&to=" + utc_date(1), member).json();
    }

    // Declared first, so it is destroyed last, after both instances.
    testing::temporary_folder folder{"quillet-two-"};
    std::string database;
    std::unique_ptr<instance> a;
    std::unique_ptr<instance> b;
    std::string member;
    nlohmann::json combination;
};

// Signs in both ways round: started and refreshed on one instance, called back on the other. Each
// resulting token must then work on both instances and see the seeded organisation.
TEST_F(TwoInstances, ASignInAndItsTokenWorkWhicheverInstanceAnswers)
{
    const auto [from_a, failure_a] = sign_in_across(*a, *b, "admin@demo.quillet.test");
    ASSERT_EQ(failure_a, "") << "started and refreshed on one instance, called back on the other";
    const auto [from_b, failure_b] = sign_in_across(*b, *a, "admin@demo.quillet.test");
    ASSERT_EQ(failure_b, "") << "and the other way round";
    for (const auto& token : {from_a, from_b}) {
        for (const instance* at : {a.get(), b.get()}) {
            EXPECT_EQ(at->call("GET", "/api/auth/ping", token).status, 204);
            EXPECT_EQ(at->call("GET", "/api/orgs/me", token).json().value("name", ""), "Demo Studio");
        }
    }
}

// An app's code sent to both instances at once, as a retried deep link might be: one exchange gets
// tokens, every other is answered as a code used before.
TEST_F(TwoInstances, OneAppCodeSentToBothGivesOneTokenPair)
{
    // The challenge goes with the start and the verifier with the exchange.
    const auto [verifier, challenge] = testing::verifier_pair();
    const auto [link, nonce, failure] =
        callback_across(*a, *b, "member@demo.quillet.test", "region=us&client=desktop&app_challenge=" + challenge);
    ASSERT_EQ(failure, "");
    // With client=desktop, the callback's Location carries a one-time code for the app.
    const auto code = testing::query_param(link.header("Location"), "code");
    ASSERT_FALSE(code.empty()) << link.header("Location");
    // Every exchange sends a fresh installation id, so the code and the verifier are the only
    // things the requests share.
    const auto exchange = [&](const instance& at) {
        return at.send(
            "POST", "/api/auth/native/exchange",
            nlohmann::json{{"code", code}, {"code_verifier", verifier}, {"installation_id", new_uuid()}}.dump());
    };
    std::mutex answers_mutex;
    std::multiset<int> statuses;
    std::set<std::string> refusals;
    std::string access_token;
    // Ten exchanges are released at once, five per instance. Answers are gathered under the mutex.
    together(10, [&](int i) {
        const auto answer = exchange(either(i));
        std::lock_guard lock(answers_mutex);
        statuses.insert(answer.status);
        if (answer.status == 200)
            access_token = answer.json().value("access_token", std::string());
        else
            refusals.insert(answer.body);
    });
    EXPECT_EQ(statuses.count(200), 1u) << "one exchange got tokens";
    EXPECT_EQ(statuses.count(400), 9u);
    // All nine refusals must have one identical body. The comparison is a further exchange made
    // after the race, which is itself a reuse of the code.
    EXPECT_EQ(refusals, std::set<std::string>{exchange(*a).body}) << "the others are answered as a code used before";
    for (const instance* at : {a.get(), b.get()})
        EXPECT_EQ(at->call("GET", "/api/auth/ping", access_token).status, 204);
}

// Six threads make eight requests each, switching instance with i+n. A request stops the timer
// when i+n is a multiple of 3 and starts it otherwise; for thread 0 that gives stop, start, start,
// stop, and so on.
TEST_F(TwoInstances, RacingTimerStartsAndStopsLeaveAtMostOneRunningTimer)
{
    ASSERT_NO_FATAL_FAILURE(sign_in_member());
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    together(6, [&](int i) {
        for (int n = 0; n < 8; ++n) {
            const auto& at = either(i + n);
            const bool start = (i + n) % 3 != 0;
            const auto answer = start
                                    ? at.call("POST", "/api/time-entries/timer/start", member, combination)
                                    : at.call("POST", "/api/time-entries/timer/stop", member, nlohmann::json::object());
            // A stop may find nothing running (404); nothing else may fail.
            const bool fine = start ? answer.status == 201 : answer.status == 200 || answer.status == 404;
            if (!fine) {
                std::lock_guard lock(failures_mutex);
                // The body is cut to 200 characters to keep failure messages short.
                failures.push_back((start ? "start: " : "stop: ") + std::to_string(answer.status) + " " +
                                   answer.body.substr(0, 200));
            }
        }
    });
    EXPECT_EQ(failures, std::vector<std::string>{});
    // Each instance must list at most one running entry, and its current-timer answer (null when
    // nothing runs) must agree with that count.
    for (const instance* at : {a.get(), b.get()}) {
        const auto entries = recent_entries(*at);
        ASSERT_TRUE(entries.is_array()) << entries.dump();
        const auto running =
            std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.value("isRunning", false); });
        EXPECT_LE(running, 1);
        const auto current = at->call("GET", "/api/time-entries/timer/current", member).json();
        EXPECT_EQ(running, current.is_null() ? 0 : 1) << current.dump();
    }
}

TEST_F(TwoInstances, OneRetryKeySentToBothMakesOneEntry)
{
    ASSERT_NO_FATAL_FAILURE(sign_in_member());
    // All ten requests send this one body and so share the idempotency key. The notes carry a
    // fresh uuid so the entry can be found again.
    auto body = combination;
    body["spent_date"] = utc_date(0);
    body["hours_seconds"] = 1800;
    body["notes"] = "retried " + new_uuid();
    body["idempotency_key"] = new_uuid();
    std::mutex answers_mutex;
    std::multiset<int> statuses;
    std::set<std::string> ids;
    together(10, [&](int i) {
        const auto answer = either(i).call("POST", "/api/time-entries", member, body);
        std::lock_guard lock(answers_mutex);
        statuses.insert(answer.status);
        // A 2xx answer adds the entry id and anything else adds its body, so any error shows up as
        // a second element in `ids`.
        ids.insert(answer.status / 100 == 2 ? answer.json().value("id", "") : answer.body);
    });
    EXPECT_EQ(statuses.count(201), 1u) << "one request made the entry";
    EXPECT_EQ(statuses.count(200), 9u) << "the others answered it again";
    EXPECT_EQ(ids.size(), 1u) << "every answer is the same entry";
    // The entry is read from `b` whichever instance made it. Exactly one entry may carry these
    // notes.
    const auto entries = recent_entries(*b);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e["notes"] == body["notes"]; }),
              1);
}

// One writer on each instance. The main thread waits for 40 acknowledged writes on `a` (or a
// failure), then kills `a`. `b`'s writer goes on until 20 writes have been acknowledged after the
// kill. Every note answered 201 must then be stored.
TEST_F(TwoInstances, KillingOneInstanceMidWriteLosesNoAcknowledgedWrite)
{
    ASSERT_NO_FATAL_FAILURE(sign_in_member());
    const auto run = new_uuid();
    std::mutex acknowledged_mutex;
    std::set<std::string> acknowledged; // notes of every entry answered 201
    std::atomic<int> acknowledged_by_a{0};
    std::atomic<bool> a_killed{false};
    std::atomic<int> written_after_kill{0};
    std::atomic<bool> writer_failed{false};
    auto write = [&](const instance& at, int n) {
        auto body = combination;
        body["spent_date"] = utc_date(0);
        body["hours_seconds"] = 60;
        // Run id, port and counter make each note unique. The run prefix picks out this run's
        // entries afterwards.
        body["notes"] = run + " " + std::to_string(at.port()) + " " + std::to_string(n);
        body["idempotency_key"] = new_uuid();
        const auto answer = at.call("POST", "/api/time-entries", member, body);
        // Any answer other than 201 ends the writer, including status 0 from a killed instance.
        if (answer.status != 201)
            return false;
        std::lock_guard lock(acknowledged_mutex);
        acknowledged.insert(body["notes"].get<std::string>());
        return true;
    };
    std::thread on_a([&] {
        // Writes until the kill cuts it off; the write in flight then gets no answer.
        for (int n = 0; write(*a, n); ++n)
            ++acknowledged_by_a;
        // If `a`'s writer stopped before the flag was set, a write was refused while both
        // instances were up.
        if (!a_killed)
            writer_failed = true;
    });
    std::thread on_b([&] {
        for (int n = 0; written_after_kill < 20; ++n) {
            if (!write(*b, n)) {
                writer_failed = true;
                return;
            }
            // Only writes acknowledged after the flag count towards the 20.
            if (a_killed)
                ++written_after_kill;
        }
    });
    while (acknowledged_by_a < 40 && !writer_failed)
        std::this_thread::yield();
    // The flag is set before the kill, so `a`'s writer reads its failed write as the expected end.
    a_killed = true;
    a->kill();
    on_a.join();
    on_b.join();
    ASSERT_FALSE(writer_failed) << "a write was refused while both instances were up, or the survivor stopped "
                                   "taking writes";

    std::set<std::string> stored;
    // Read from the survivor.
    for (const auto& e : recent_entries(*b)) {
        // Entries recorded without notes answer null; none of them is one of this run's.
        if (!e.contains("notes") || !e["notes"].is_string())
            continue;
        const auto notes = e["notes"].get<std::string>();
        if (notes.rfind(run, 0) == 0)
            stored.insert(notes);
    }
    std::vector<std::string> lost;
    // Both are std::sets, hence sorted as set_difference needs. `lost` holds the acknowledged
    // notes that are not stored.
    std::set_difference(acknowledged.begin(), acknowledged.end(), stored.begin(), stored.end(),
                        std::back_inserter(lost));
    EXPECT_EQ(lost, std::vector<std::string>{});
    // Once no writer failed, the loops guarantee at least 40 writes from `a` plus 20 from `b`
    // after the kill.
    EXPECT_GE(acknowledged.size(), 60u);
}

} // namespace
} // namespace quillet::service
