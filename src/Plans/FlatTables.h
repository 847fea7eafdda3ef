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
// number. Open addressing over one flat array whose slots hold each key's hash beside its
// number, so a probe reads one slot and compares texts only when the hashes agree: a plan of
// 100,000 items makes 200,000 keys.
class KeyTable {
public:
    int intern(QString key)
    {
        const std::uint32_t hash = std::uint32_t(qHash(key));
        const std::size_t slot = probe(key, hash);
        if (m_slots[slot].id >= 0)
            return m_slots[slot].id;
        const int id = int(m_keys.size());
        m_keys.push_back(std::move(key));
        m_slots[slot] = {hash, id};
        if (m_keys.size() * 2 > m_slots.size())
            grow();
        return id;
    }
    // -1 when the key was never made.
    int find(const QString& key) const { return m_slots[probe(key, std::uint32_t(qHash(key)))].id; }
    std::size_t size() const noexcept { return m_keys.size(); }

private:
    struct Slot {
        std::uint32_t hash = 0;
        int id = -1;
    };

    std::size_t probe(const QString& key, std::uint32_t hash) const
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const Slot& at = m_slots[slot];
            if (at.id < 0 || (at.hash == hash && m_keys[std::size_t(at.id)] == key))
                return slot;
        }
    }
    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot& each : old) {
            if (each.id < 0)
                continue;
            std::size_t slot = each.hash & mask;
            while (m_slots[slot].id >= 0)
                slot = (slot + 1) & mask;
            m_slots[slot] = each;
        }
    }

    std::vector<QString> m_keys;
    std::vector<Slot> m_slots = std::vector<Slot>(64);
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

// The names sit end to end in one buffer, found through one flat table of their positions and
// hashes.
class NameSet {
public:
    void insert(std::string_view name)
    {
        if (contains(name))
            return;
        m_spans.push_back({std::uint32_t(m_bytes.size()), std::uint32_t(name.size())});
        m_bytes.append(name);
        if (m_spans.size() * 2 > m_slots.size())
            rehash(std::max<std::size_t>(64, m_slots.size() * 2));
        place({hashOf(name), int(m_spans.size() - 1)});
    }
    bool contains(std::string_view name) const
    {
        if (m_slots.empty())
            return false;
        const std::uint32_t hash = hashOf(name);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash & mask; m_slots[slot].at >= 0; slot = (slot + 1) & mask) {
            const Slot& each = m_slots[slot];
            if (each.hash == hash && nameAt(std::size_t(each.at)) == name)
                return true;
        }
        return false;
    }

private:
    struct Span {
        std::uint32_t start;
        std::uint32_t size;
    };
    struct Slot {
        std::uint32_t hash = 0;
        int at = -1;
    };
    static std::uint32_t hashOf(std::string_view name) { return std::uint32_t(std::hash<std::string_view>()(name)); }
    std::string_view nameAt(std::size_t at) const
    {
        return std::string_view(m_bytes).substr(m_spans[at].start, m_spans[at].size);
    }
    void place(Slot each)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = each.hash & mask;
        while (m_slots[slot].at >= 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = each;
    }
    void rehash(std::size_t slots)
    {
        std::vector<Slot> old(slots);
        old.swap(m_slots);
        for (const Slot& each : old)
            if (each.at >= 0)
                place(each);
    }

    std::string m_bytes;
    std::vector<Span> m_spans;
    std::vector<Slot> m_slots;
};

} // namespace vf
