#pragma once

#include "Index/IndexStore.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

// Pairs the names of a folder's new listing with the children the store holds, once each: by
// bytes through an open-addressing table, and, only on a root whose file system folds names, by
// canonical equivalence when the bytes differ. Built and used under the store's write lock.
class IndexStore::Storage::ChildLookup {
public:
    // Used instead of the table when only some names were asked for: wanted name → child.
    std::optional<std::map<std::string, std::int32_t>> selected;
    // The children in child-list order; -1 once claimed.
    std::vector<std::int32_t> ids;
    // Positions in ids, -1 for an empty slot.
    std::vector<std::int32_t> slots;
    std::size_t mask = 0;
    std::int64_t unicodeRemaining = 0;
    // Positions grouped by composed name, built only when bytes failed.
    std::optional<std::map<QString, std::vector<std::int32_t>>> fallback;
    bool asciiFallbackIncluded = false;
    // Whether names that differ in bytes may still pair (a folding root).
    bool foldsNames = false;

    static std::uint64_t hash(std::string_view bytes) noexcept;

    // Claims the child named bytes[offset, offset + length).
    std::optional<std::int32_t> removeValue(std::string_view bytes, std::size_t offset, std::size_t length,
                                            const Storage& storage);
    void appendRemaining(std::vector<std::int32_t>& list) const;
    std::optional<std::int32_t> operator[](std::string_view name) const;
    std::int64_t fallbackBuilds() const noexcept { return m_fallbackBuilds; }

private:
    friend class IndexStore::Storage;
    void claim(std::int32_t position, const Storage& storage);
    void buildFallback(const Storage& storage, bool includeASCII);

    std::int64_t m_fallbackBuilds = 0;
};

} // namespace vf
