#pragma once

#include "common/time.hpp"
#include "db/database.hpp"
#include "http/answer_cache.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace quillet::service::approvals {

struct approval_query {
    std::optional<std::string> status; // absent for every status
    std::optional<std::string> user_id;
    std::optional<std::string> from;
    std::optional<std::string> to;
};

// A reviewer's decision on a week.
enum class decision {
    approve,
    reject
};

// One approval record per person per week, keyed by the week's first day in the organisation's week.
class approval_service {
public:
    approval_service(db::pool& pool, const clock& time) : m_pool(pool), m_clock(time) {}

    // Reviewers see every person's weeks; members only their own. `client_has(etag)` says whether the
    // client holds the answer with that validator already; then no text is made.
    http::kept_answer list(const auth::principal& caller, const approval_query& query,
                           const std::function<bool(const std::string& etag)>& client_has);
    // Puts the caller's week up for review: a new record, the same pending one again, or a rejected
    // week back to pending.
    nlohmann::json submit(const auth::principal& caller, const std::string& first_day_text);
    // `note` is already trimmed; approving keeps a blank note as none, rejecting as empty text.
    nlohmann::json decide(const auth::principal& caller, const std::string& id, decision choice,
                          const std::optional<std::string>& note);

private:
    db::pool& m_pool;
    const clock& m_clock;
    // The queues as text, per organisation, queue version and filters; about 100 KB for 500 weeks.
    http::answer_cache m_queues{"approvals", std::size_t{16} << 20};
};

} // namespace quillet::service::approvals
