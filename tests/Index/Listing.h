/*
 * Builds folder listings in memory for index tests and looks up what was stored. Names are packed
 * end to end in one string, and items refer to them by offset and length, so the two members must
 * grow together. Calls chain to fill a listing, which appendTo then hands to a storage under a
 * parent id, leaving the listing itself unchanged.
 */
#pragma once

#include "Index/IndexStore.h"
#include "Index/ScannedItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vf::test {

// A hand-made folder listing, as the bulk reader would give it.
struct Listing {
    std::vector<ScannedItem> items;
    std::string names;

    Listing& add(std::string_view name, bool directory, std::int64_t size, std::optional<std::int64_t> allocated)
    {
        ScannedItem item;
        // Must be read before the name is appended: after "a" and "bc", the next item starts at
        // byte 3.
        item.nameOffset = static_cast<std::int64_t>(names.size());
        item.nameLength = static_cast<std::int64_t>(name.size());
        item.isDirectory = directory;
        // The empty check comes first because front() on an empty view is undefined.
        item.isHidden = !name.empty() && name.front() == '.';
        item.size = directory ? 0 : size;
        item.allocatedSize = directory ? std::nullopt : allocated;
        names.append(name);
        items.push_back(item);
        return *this;
    }
    Listing& file(std::string_view name, std::int64_t size = 10, std::optional<std::int64_t> allocated = 4096)
    {
        return add(name, false, size, allocated);
    }
    Listing& folder(std::string_view name, bool package = false)
    {
        add(name, true, 0, std::nullopt);
        // add() has just pushed this folder, so back() is the item to mark.
        items.back().isPackage = package;
        return *this;
    }
    IndexStore::IdRange appendTo(IndexStore::Storage& storage, std::int32_t parent) const
    {
        return storage.appendChildren(items, names, parent);
    }
};

// The id of the child with this name, -1 when none.
inline std::int32_t childNamed(const IndexStore::Storage& storage, std::int32_t folder, std::string_view name)
{
    // With duplicate names, the first match in the order of children() wins.
    for (const std::int32_t child : storage.children(folder))
        if (storage.nameEquals(child, name))
            return child;
    return -1;
}

} // namespace vf::test
