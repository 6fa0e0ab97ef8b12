/*
 * Seeds the people of each organisation in the seed context and their memberships, and writes each
 * person's user id back into the context. People are matched by email and existing memberships are
 * skipped, so running the seed again reuses what is there instead of duplicating it.
 */
#include "auth/auth_seed.hpp"

#include "auth/auth_repository.hpp"
#include "common/ids.hpp"
#include "seed/seed_context.hpp"

namespace quillet::service::auth {

void add_seed_records(seed::context& ctx)
{
    auth_repository repo(ctx.conn());
    for (auto& org : ctx.orgs()) {
        for (auto& person : org.people) {
            if (auto existing = repo.find_user_by_email(person.email)) {
                person.id = existing->id;
            } else {
                user_record user;
                user.id = new_uuid();
                user.name = person.name;
                user.email = person.email;
                user.timezone = "Australia/Sydney";
                repo.insert_user(user, ctx.now());
                person.id = user.id;
            }
            if (!repo.membership(org.id, person.id))
                repo.insert_membership(org.id, person.id, person.role, ctx.now());
        }
    }
}

} // namespace quillet::service::auth
