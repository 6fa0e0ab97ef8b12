#include "http/answer_cache.hpp"

#include "common/crypto.hpp"
#include "http/compression.hpp"

namespace quillet::service::http {

const std::string* kept_text::gzipped() const
{
    std::call_once(m_compressed, [this] { m_gzipped = compress(content_encoding::gzip, m_text); });
    return m_gzipped ? &*m_gzipped : nullptr;
}

kept_answer answer_cache::answer(const std::string& key, const std::function<bool(const std::string& etag)>& client_has,
                                 const std::function<std::string()>& build)
{
    kept_answer out{"W/\"" + crypto::hex(crypto::sha256(m_name + "|" + key)).substr(0, 32) + "\"", nullptr};
    if (client_has(out.etag))
        return out;
    const auto body_key = "body|" + key;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto* found = touch(body_key)) {
            out.body = std::static_pointer_cast<const kept_text>(found->value);
            return out;
        }
    }
    // Built outside the lock: two requests that miss together both build, and the second keeps its own.
    auto text = std::make_shared<const kept_text>(build());
    // Room for the gzip form too, which comes later and is a fraction of the text.
    const auto bytes = body_key.size() + text->text().size() + text->text().size() / 4;
    out.body = text;
    const std::lock_guard lock(m_mutex);
    keep({body_key, std::move(text), 0, bytes});
    return out;
}

std::shared_ptr<const void> answer_cache::find_part(const std::string& key, std::int64_t version)
{
    const std::lock_guard lock(m_mutex);
    const auto* found = touch(key);
    return found && found->version >= version ? found->value : nullptr;
}

void answer_cache::keep_part(const std::string& key, std::int64_t version, std::shared_ptr<const void> part,
                             std::size_t bytes)
{
    const std::lock_guard lock(m_mutex);
    if (const auto* found = touch(key); found && found->version > version)
        return;
    keep({key, std::move(part), version, key.size() + bytes});
}

answer_cache::entry* answer_cache::touch(const std::string& key)
{
    const auto found = m_index.find(key);
    if (found == m_index.end())
        return nullptr;
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return &*found->second;
}

void answer_cache::keep(entry kept)
{
    if (const auto found = m_index.find(kept.key); found != m_index.end()) {
        m_used -= found->second->bytes;
        m_entries.erase(found->second);
        m_index.erase(found);
    }
    m_used += kept.bytes;
    m_entries.push_front(std::move(kept));
    m_index.emplace(m_entries.front().key, m_entries.begin());
    // The entry just kept stays even when it alone is over the budget: the request needs it anyway.
    while (m_used > m_budget && m_entries.size() > 1) {
        m_used -= m_entries.back().bytes;
        m_index.erase(m_entries.back().key);
        m_entries.pop_back();
    }
}

} // namespace quillet::service::http
