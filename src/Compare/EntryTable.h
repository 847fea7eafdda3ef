#pragma once

#include "Compare/FolderCompare.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace vf::FolderCompare {

// One side's entries in the order its walk found them, each under its comparison key. Paths and
// keys are kept in large shared blocks and the index is one array of positions, so an entry
// costs no allocation of its own: a side may hold hundreds of thousands of them.
class EntryTable {
public:
    struct Entry {
        std::string_view path;   // relative; a NUL follows it in its block
        std::string_view key;    // the path itself, or its lowercased form
        std::size_t hash = 0;    // of the key
        std::int64_t size = 0;
        Date modified{};
        dev_t device = 0;
        ino_t inode = 0;
        bool isDirectory = false;
        bool isLink = false;

        Item item() const;
    };

    EntryTable() = default;
    EntryTable(EntryTable&&) noexcept = default;
    EntryTable& operator=(EntryTable&&) noexcept = default;

    static std::size_t hashOf(std::string_view key) noexcept;

    void reserve(std::size_t count);
    std::size_t size() const noexcept { return m_entries.size(); }
    const std::vector<Entry>& entries() const noexcept { return m_entries; }

    const Entry* find(std::string_view key) const noexcept { return find(key, hashOf(key)); }
    const Entry* find(std::string_view key, std::size_t hash) const noexcept;

    // Takes an entry whose key is not in the table yet (`hash` already set), copying its path
    // and key into the table's blocks; a key that is the path's own text is kept once. Answers
    // the entry as kept, valid until the next add.
    const Entry& add(Entry entry);

private:
    std::string_view keep(std::string_view text);
    void index(std::size_t capacity);

    std::vector<Entry> m_entries;
    std::vector<std::uint64_t> m_slots;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_free = nullptr;
    std::size_t m_left = 0;
};

} // namespace vf::FolderCompare
