#pragma once

#include "OneNote/OneStoreRevision.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <unordered_map>
#include <vector>

namespace vf {

// Every GUID a store's property sets name, held once; a resolved id is then 8 bytes (a GUID's
// number and n), so ids kept by the readers above grow with the bytes read, not five times that.
class StoreGUIDs {
public:
    struct ID {
        std::uint32_t guid = 0;
        std::uint32_t n = 0;
    };

    ID intern(const ExtendedGUID& id);
    ExtendedGUID operator[](const ID& id) const { return ExtendedGUID{m_guids[id.guid], id.n}; }

private:
    std::deque<StoredGUID> m_guids; // never moves what it holds
    std::unordered_map<StoredGUID, std::uint32_t> m_numbers;
};

struct PropertyValue {
    enum class Kind : std::uint8_t { boolean, integer, bytes, object, objects, objectSpaces, none };

    Kind kind = Kind::none;
    std::uint64_t integer = 0; // also the boolean
    QByteArray bytes;
    std::vector<StoreGUIDs::ID> ids; // object (one), objects, objectSpaces
};

// A set's values by property id in one array sorted by id, found by binary search: a set of a
// few values costs one allocation rather than one per value.
class PropertyValues {
public:
    using value_type = std::pair<std::uint32_t, PropertyValue>;
    using const_iterator = std::vector<value_type>::const_iterator;

    std::size_t size() const noexcept { return m_values.size(); }
    bool empty() const noexcept { return m_values.empty(); }
    const_iterator begin() const noexcept { return m_values.begin(); }
    const_iterator end() const noexcept { return m_values.end(); }

    const_iterator find(std::uint32_t id) const;
    bool contains(std::uint32_t id) const { return find(id) != end(); }
    // Throws std::out_of_range for an id the set does not hold.
    const PropertyValue& at(std::uint32_t id) const;

    // Values in stored order; of two with the same id the later one is kept.
    void assign(std::vector<value_type> values);

private:
    std::vector<value_type> m_values;
};

struct PropertySet {
    // The ids of an object or objects value; empty for any other value or a missing property.
    std::vector<ExtendedGUID> objects(std::uint32_t id) const;
    // A bytes value as little-endian UTF-16 units, a trailing odd byte dropped.
    std::optional<std::vector<char16_t>> units(std::uint32_t id) const;
    // The units without trailing zero units, unpaired surrogates as U+FFFD; none when nothing is left.
    std::optional<QString> text(std::uint32_t id) const;

    PropertyValues values;
    std::shared_ptr<const StoreGUIDs> guids; // resolves the ids of the values
};

} // namespace vf
