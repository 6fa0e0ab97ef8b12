#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>

namespace quillet::service::http {

// One answer's text, with its gzip form made the first time a client asks for it.
class kept_text {
public:
    explicit kept_text(std::string text) : m_text(std::move(text)) {}
    const std::string& text() const { return m_text; }
    // The gzip form, or null when it could not be made (the text then goes as it is).
    const std::string* gzipped() const;

private:
    std::string m_text;
    mutable std::once_flag m_compressed;
    mutable std::optional<std::string> m_gzipped;
};

// A kept answer as one request gets it: a validator naming exactly what it holds, and the text
// itself unless the client already has it.
struct kept_answer {
    std::string etag;
    std::shared_ptr<const kept_text> body; // null when the client's copy is current
};

// What one service instance has built of a resource's answers, for resources whose answers change
// only when a version the database keeps per organisation moves on. Nothing here is trusted on its
// own: callers name the version they have just read from the database in every key, so a change
// made through another instance is never answered from here. The least recently used entries go
// once the budget is spent.
class answer_cache {
public:
    // `name` keeps one resource's validators apart from another's.
    answer_cache(std::string name, std::size_t byte_budget) : m_name(std::move(name)), m_budget(byte_budget) {}

    // The answer for `key`, which names the organisation, the version read and everything else that
    // decides the text. `client_has(etag)` says whether the client holds that answer already; then
    // nothing is looked up or built. Otherwise the kept text is answered, or `build` makes it once
    // and it is kept.
    kept_answer answer(const std::string& key, const std::function<bool(const std::string& etag)>& client_has,
                       const std::function<std::string()>& build);

    // Whatever a resource builds its answers from (say, an organisation's rows), kept under `key`
    // with the version it was read at: found by any version up to its own, so what is answered is
    // never older than the version a request read.
    template <class Part>
    std::shared_ptr<const Part> part(const std::string& key, std::int64_t version)
    {
        return std::static_pointer_cast<const Part>(find_part(part_key<Part>(key), version));
    }
    // Keeps `part` unless a newer one is kept already.
    template <class Part>
    void keep_part(const std::string& key, std::int64_t version, std::shared_ptr<const Part> part, std::size_t bytes)
    {
        keep_part(part_key<Part>(key), version, std::shared_ptr<const void>(std::move(part)), bytes);
    }

private:
    struct entry {
        std::string key;
        std::shared_ptr<const void> value;
        std::int64_t version = 0;
        std::size_t bytes = 0;
    };
    // The type is part of the key, so a part is only ever read back as what it was kept as.
    template <class Part>
    static std::string part_key(const std::string& key)
    {
        return std::string("part|") + typeid(Part).name() + "|" + key;
    }
    std::shared_ptr<const void> find_part(const std::string& key, std::int64_t version);
    void keep_part(const std::string& key, std::int64_t version, std::shared_ptr<const void> part, std::size_t bytes);
    // Finds `key` and makes it the most recently used; nullptr when it is not kept.
    entry* touch(const std::string& key);
    void keep(entry kept);

    std::string m_name;
    std::mutex m_mutex;
    std::size_t m_budget;
    std::size_t m_used = 0;
    std::list<entry> m_entries; // most recently used first
    std::unordered_map<std::string, std::list<entry>::iterator> m_index;
};

} // namespace quillet::service::http
