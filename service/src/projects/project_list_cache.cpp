/*
 * A mutex-guarded LRU cache that keeps two kinds of entry in one list under one byte budget. One
 * kind is per-organisation project rows tagged with a version; the other is rendered list bodies
 * under caller-supplied keys. touch moves a hit to the front. keep inserts at the front and then
 * drops entries from the back until the total fits. The "rows|" and "body|" prefixes keep the two
 * kinds of key apart.
 */
#include "projects/project_list_cache.hpp"

#include "http/compression.hpp"

namespace quillet::service::projects {

namespace {
// The "rows|" prefix keeps organisation keys apart from the "body|" keys in the same map.
std::string rows_key(const std::string& org_id)
{
    return "rows|" + org_id;
}
} // namespace

const std::string* list_body::gzipped() const
{
    // call_once compresses each body at most once, even with concurrent readers, and this runs
    // outside the cache mutex. When compress yields nothing, callers get nullptr.
    std::call_once(m_compressed, [this] { m_gzipped = http::compress(http::content_encoding::gzip, m_text); });
    return m_gzipped ? &*m_gzipped : nullptr;
}

project_list_cache::entry* project_list_cache::touch(const std::string& key)
{
    const auto found = m_index.find(key);
    if (found == m_index.end())
        return nullptr;
    // splice moves the node without invalidating the iterator stored in m_index.
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return &*found->second;
}

void project_list_cache::keep(const std::string& key, held value, std::size_t bytes)
{
    // Replacing a key first removes the old entry and its bytes, so m_used stays the sum over the
    // listed entries.
    if (const auto found = m_index.find(key); found != m_index.end()) {
        m_used -= found->second->bytes;
        m_entries.erase(found->second);
        m_index.erase(found);
    }
    m_entries.push_front({key, std::move(value), bytes});
    m_index.emplace(key, m_entries.begin());
    m_used += bytes;
    // The entry just kept stays even when it alone is over the budget: the request needs it anyway.
    while (m_used > m_budget && m_entries.size() > 1) {
        m_used -= m_entries.back().bytes;
        m_index.erase(m_entries.back().key);
        m_entries.pop_back();
    }
}

std::shared_ptr<const list_rows> project_list_cache::rows(const std::string& org_id, std::int64_t version)
{
    const std::lock_guard lock(m_mutex);
    const auto* found = touch(rows_key(org_id));
    if (!found)
        return nullptr;
    auto kept = std::get<std::shared_ptr<const list_rows>>(found->value);
    // Rows older than the version the caller needs count as a miss. Example: kept version 5, asked
    // for 6, gives nullptr; asked for 4, returns the rows.
    return kept->version >= version ? kept : nullptr;
}

void project_list_cache::keep_rows(const std::string& org_id, std::shared_ptr<const list_rows> rows)
{
    const std::lock_guard lock(m_mutex);
    const auto key = rows_key(org_id);
    // A newer kept version beats an older one that arrives late, while equal versions are
    // replaced. The touch also refreshes the entry's place in the list.
    if (const auto* found = touch(key);
        found && std::get<std::shared_ptr<const list_rows>>(found->value)->version > rows->version)
        return;
    const auto bytes = rows->bytes;
    keep(key, std::move(rows), bytes);
}

std::shared_ptr<const list_body> project_list_cache::body(const std::string& key)
{
    const std::lock_guard lock(m_mutex);
    const auto* found = touch("body|" + key);
    return found ? std::get<std::shared_ptr<const list_body>>(found->value) : nullptr;
}

void project_list_cache::keep_body(const std::string& key, std::shared_ptr<const list_body> body)
{
    const std::lock_guard lock(m_mutex);
    // Room for the gzip form too, which comes later and is a fraction of the text.
    const auto bytes = body->text().size() + body->text().size() / 4;
    keep("body|" + key, std::move(body), bytes);
}

} // namespace quillet::service::projects
