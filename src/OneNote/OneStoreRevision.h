#pragma once

#include "OneNote/ByteCursor.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vf {

// A cheap mix of the id's bits: objects are looked up once per declaration.
struct ExtendedGUIDHash {
    std::size_t operator()(const ExtendedGUID& id) const noexcept
    {
        const std::uint64_t mixed =
            id.guid.low ^ (id.guid.high * 0x9E3779B97F4A7C15ULL) ^ (std::uint64_t(id.n) * 0xC2B2AE3D27D4EB4FULL);
        return std::size_t(mixed ^ (mixed >> 29));
    }
};

// The compact-id table of one manifest or object group. Objects keep the table that was current
// when they were declared; sharing one immutable snapshot keeps that linear in the table's size.
class GlobalIDTable {
public:
    using Entries = std::unordered_map<std::uint32_t, StoredGUID>;

    GlobalIDTable();
    explicit GlobalIDTable(std::shared_ptr<const Entries> guids) : guids(std::move(guids)) {}

    // Throws OneStoreError malformed for an id neither in the table nor 0.
    ExtendedGUID identity(std::uint32_t compact) const;
    static ExtendedGUID identityIn(const Entries& guids, std::uint32_t compact);

    std::shared_ptr<const Entries> guids;
};

// What the references of a packaged object's property set name, in stored order: objects, and
// cells as (context, object space) for its object space and context references.
struct PackagedReferences {
    std::vector<ExtendedGUID> objects;
    std::vector<std::pair<ExtendedGUID, ExtendedGUID>> cells;
};

struct StoredObject {
    struct Properties {
        FileChunk chunk;
        GlobalIDTable table;
        // Set for a packaged file, whose sets name their references through these, not the table.
        std::shared_ptr<const PackagedReferences> references;
    };
    std::uint32_t jcid = 0;
    // The property set, or the file data reference text of a file data object, or for a packaged
    // file data object where its bytes lie.
    std::variant<Properties, QString, FileChunk> content;
};

// The objects of a revision by id, in the order first declared. Entries sit in one array and an
// open-addressed index finds them, so a page of a thousand objects costs no allocation per object.
class ObjectMap {
public:
    using value_type = std::pair<ExtendedGUID, StoredObject>;

    std::size_t size() const noexcept { return m_entries.size(); }
    bool empty() const noexcept { return m_entries.empty(); }
    auto begin() const noexcept { return m_entries.begin(); }
    auto end() const noexcept { return m_entries.end(); }

    const StoredObject* find(const ExtendedGUID& id) const;
    StoredObject* find(const ExtendedGUID& id);
    bool contains(const ExtendedGUID& id) const { return find(id) != nullptr; }
    // Throws std::out_of_range for an id the revision does not hold.
    const StoredObject& at(const ExtendedGUID& id) const;

    void reserve(std::size_t count);
    // A later declaration of the same id replaces the earlier one in place.
    void insert_or_assign(const ExtendedGUID& id, StoredObject object);

private:
    // The slot of `id`, or of the empty slot where it would go.
    std::size_t slotOf(const ExtendedGUID& id) const;
    void rebuild(std::size_t slots);

    std::vector<value_type> m_entries;
    std::vector<std::uint32_t> m_slots; // entry index + 1; 0 is free; the size is a power of two
};

struct Revision {
    ObjectMap objects;
    std::unordered_map<std::uint32_t, ExtendedGUID> roots;
};

struct StoreLayout {
    ExtendedGUID root;
    std::unordered_map<ExtendedGUID, FileChunk, ExtendedGUIDHash> spaces;
    std::unordered_map<StoredGUID, FileChunk> fileData;
};

} // namespace vf
