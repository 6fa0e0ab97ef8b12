#pragma once

#include "auth/principal.hpp"
#include "db/database.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::service::seed {

// A person of a seeded organisation. `id` is set by the seed that makes people.
struct person {
    std::string name;
    std::string email;
    auth::role role;
    std::string id;
};

// Client work an organisation is seeded with beyond the projects every organisation gets.
enum class client_work {
    standard,
    studio,
    large_list
};

// One organisation of a seeded set: who works there and how much is recorded for them. `id` is
// set by the seed that makes organisations.
struct organisation {
    std::string name;
    std::string email_domain;
    std::vector<person> people;
    std::size_t weekdays_of_time = 0; // two entries a day on this many weekdays up to today
    bool favourites = false;          // each person's usual favourites
    std::string id;
    client_work work = client_work::standard;
};

// What every resource's seed works on: one connection inside one transaction, the time of the
// run, the organisations of the set, and the ids of the named records seeded so far.
class context {
public:
    context(db::connection& conn, std::string now, std::vector<organisation> orgs);

    db::connection& conn() { return m_conn; }
    const std::string& now() const { return m_now; }
    std::vector<organisation>& orgs() { return m_orgs; }

    // Inserts a row named `name` into `table` for the organisation unless one exists, and answers
    // its id, remembered for later seeds. `table` and `columns` are literals of the calling seed;
    // `values` go with `columns`.
    std::string ensure_named(const organisation& org, const std::string& table, const std::string& name,
                             const std::string& columns = "", std::vector<db::value> values = {});

    // The id of a record of `table` an earlier seed made for the organisation; a seed asking for
    // one that no earlier seed made is a programming error (std::logic_error).
    const std::string& id(const organisation& org, std::string_view table, std::string_view name) const;

    // The ids of every record of `table` seeded for the organisation, in the order they were made.
    std::vector<std::string> ids(const organisation& org, std::string_view table) const;

private:
    struct named {
        std::string org_id;
        std::string table;
        std::string name;
        std::string id;
    };

    db::connection& m_conn;
    std::string m_now;
    std::vector<organisation> m_orgs;
    std::vector<named> m_named;
};

} // namespace quillet::service::seed
