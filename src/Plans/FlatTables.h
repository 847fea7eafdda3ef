#pragma once

#include <QHashFunctions>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vf {

// Each distinct key of one validation gets a number once; the plan's sets are then flags by
// number. Open addressing over one flat array: a plan of 100,000 items makes 200,000 keys.
class KeyTable {
public:
    int intern(QString key)
    {
        const std::size_t hash = qHash(key);
        const std::size_t slot = probe(key, hash);
        if (m_slots[slot] >= 0)
            return m_slots[slot];
        const int id = int(m_keys.size());
        m_keys.push_back(std::move(key));
        m_hashes.push_back(hash);
        m_slots[slot] = id;
        if (m_keys.size() * 2 > m_slots.size())
            grow();
        return id;
    }
    // -1 when the key was never made.
    int find(const QString& key) const { return m_slots[probe(key, qHash(key))]; }
    std::size_t size() const noexcept { return m_keys.size(); }

private:
    std::size_t probe(const QString& key, std::size_t hash) const
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const int id = m_slots[slot];
            if (id < 0 || (m_hashes[std::size_t(id)] == hash && m_keys[std::size_t(id)] == key))
                return slot;
        }
    }
    void grow()
    {
        m_slots.assign(m_slots.size() * 2, -1);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t id = 0; id < m_keys.size(); ++id) {
            std::size_t slot = m_hashes[id] & mask;
            while (m_slots[slot] >= 0)
                slot = (slot + 1) & mask;
            m_slots[slot] = int(id);
        }
    }

    std::vector<QString> m_keys;
    std::vector<std::size_t> m_hashes;
    std::vector<int> m_slots = std::vector<int>(64, -1);
};

// A set of key numbers.
class KeyFlags {
public:
    bool contains(int id) const noexcept { return id >= 0 && std::size_t(id) < m_flags.size() && m_flags[std::size_t(id)]; }
    // False when it was there already.
    bool insert(int id)
    {
        if (id < 0)
            return false;
        if (std::size_t(id) >= m_flags.size())
            m_flags.resize(std::max<std::size_t>(std::size_t(id) + 1, m_flags.size() * 2), 0);
        return !std::exchange(m_flags[std::size_t(id)], 1);
    }

private:
    std::vector<std::uint8_t> m_flags;
};

// The names sit end to end in one buffer, found through one flat table of their positions.
class NameSet {
public:
    void insert(std::string_view name)
    {
        if (contains(name))
            return;
        m_spans.push_back({std::uint32_t(m_bytes.size()), std::uint32_t(name.size())});
        m_hashes.push_back(std::hash<std::string_view>()(name));
        m_bytes.append(name);
        if (m_spans.size() * 2 > m_slots.size())
            rehash(std::max<std::size_t>(64, m_slots.size() * 2));
        else
            place(m_spans.size() - 1);
    }
    bool contains(std::string_view name) const
    {
        if (m_slots.empty())
            return false;
        const std::size_t hash = std::hash<std::string_view>()(name);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash & mask; m_slots[slot] >= 0; slot = (slot + 1) & mask) {
            const auto at = std::size_t(m_slots[slot]);
            if (m_hashes[at] == hash && nameAt(at) == name)
                return true;
        }
        return false;
    }

private:
    struct Span {
        std::uint32_t start;
        std::uint32_t size;
    };
    std::string_view nameAt(std::size_t at) const
    {
        return std::string_view(m_bytes).substr(m_spans[at].start, m_spans[at].size);
    }
    void place(std::size_t at)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = m_hashes[at] & mask;
        while (m_slots[slot] >= 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = int(at);
    }
    void rehash(std::size_t slots)
    {
        m_slots.assign(slots, -1);
        for (std::size_t at = 0; at < m_spans.size(); ++at)
            place(at);
    }

    std::string m_bytes;
    std::vector<Span> m_spans;
    std::vector<std::size_t> m_hashes;
    std::vector<int> m_slots;
};

} // namespace vf
