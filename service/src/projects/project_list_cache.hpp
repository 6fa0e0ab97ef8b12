#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quillet::service::projects {

// One organisation's projects, in the list's order, as they stood at a list version (or later).
// Each is serialised once, without the viewer's flag that ends every record.
struct list_rows {
    struct row {
        std::string id;
        bool archived = false;
        std::string json_head;
    };
    std::int64_t version = 0;
    std::vector<row> rows;
    std::size_t bytes = 0;
};

// One answer of the project list, with its gzip form made the first time a client asks for it.
class list_body {
public:
    explicit list_body(std::string text) : m_text(std::move(text)) {}
    const std::string& text() const { return m_text; }
    // The gzip form, or null when it could not be made (the text then goes as it is).
    const std::string* gzipped() const;

private:
    std::string m_text;
    mutable std::once_flag m_compressed;
    mutable std::optional<std::string> m_gzipped;
};

// What one service instance has built of its organisations' project lists. Nothing here is trusted
// on its own: callers look entries up by the list version they have just read from the database,
// so a change made through another instance is never answered from here. The least recently used
// entries go once the budget is spent.
class project_list_cache {
public:
    explicit project_list_cache(std::size_t byte_budget = std::size_t{64} << 20) : m_budget(byte_budget) {}

    // The organisation's rows when those kept are of `version` or later.
    std::shared_ptr<const list_rows> rows(const std::string& org_id, std::int64_t version);
    // Keeps `rows` unless newer ones are kept already.
    void keep_rows(const std::string& org_id, std::shared_ptr<const list_rows> rows);

    // An answer by its key, which names the organisation, version and everything that decides it.
    std::shared_ptr<const list_body> body(const std::string& key);
    void keep_body(const std::string& key, std::shared_ptr<const list_body> body);

private:
    using held = std::variant<std::shared_ptr<const list_rows>, std::shared_ptr<const list_body>>;
    struct entry {
        std::string key;
        held value;
        std::size_t bytes = 0;
    };
    // Finds `key` and makes it the most recently used; nullptr when it is not kept.
    entry* touch(const std::string& key);
    void keep(const std::string& key, held value, std::size_t bytes);

    std::mutex m_mutex;
    std::size_t m_budget;
    std::size_t m_used = 0;
    std::list<entry> m_entries; // most recently used first
    std::unordered_map<std::string, std::list<entry>::iterator> m_index;
};

} // namespace quillet::service::projects
