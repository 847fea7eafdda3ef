#pragma once

#include "OneNote/ByteCursor.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <variant>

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

struct StoredObject {
    struct Properties {
        FileChunk chunk;
        GlobalIDTable table;
    };
    std::uint32_t jcid = 0;
    // The property set, or the file data reference text of a file data object.
    std::variant<Properties, QString> content;
};

struct Revision {
    std::unordered_map<ExtendedGUID, StoredObject, ExtendedGUIDHash> objects;
    std::unordered_map<std::uint32_t, ExtendedGUID> roots;
};

struct StoreLayout {
    ExtendedGUID root;
    std::unordered_map<ExtendedGUID, FileChunk, ExtendedGUIDHash> spaces;
    std::unordered_map<StoredGUID, FileChunk> fileData;
};

} // namespace vf
