#include "OneNote/OneStorePropertySet.h"

#include "OneNote/OneStore.h"
#include "OneNote/StoreText.h"

#include <array>

namespace vf {

namespace {

[[noreturn]] void fail(OneStoreError::Case code)
{
    throw OneStoreError(code);
}

enum Stream { objectStream, spaceStream, contextStream };

class PropertySetReader {
public:
    PropertySetReader(ByteCursor data, std::array<std::vector<StoreGUIDs::ID>, 3> streams, const OneStore::Limits& limits)
        : m_data(std::move(data)), m_streams(std::move(streams)), m_nesting(limits.nesting),
          m_arrayElements(limits.arrayElements)
    {
    }

    void set(int depth, PropertySet& into);

private:
    std::vector<std::uint32_t> propertyIDs(int depth);
    // Reads one value; kept only at the top level, below it only its bytes and ids are consumed.
    PropertyValue value(std::uint32_t propertyID, int depth, bool keep);
    void skipSet(int depth);
    void skipArray(int depth);
    std::vector<StoreGUIDs::ID> take(std::uint64_t count, Stream stream, bool keep);
    std::uint64_t left() const { return std::uint64_t(m_data.remaining()); }

    ByteCursor m_data;
    std::array<std::vector<StoreGUIDs::ID>, 3> m_streams;
    std::array<std::size_t, 3> m_used{};
    int m_nesting;
    int m_arrayElements;
};

void PropertySetReader::set(int depth, PropertySet& into)
{
    for (const std::uint32_t id : propertyIDs(depth))
        into.values[id & 0x3FFFFFF] = value(id, depth, true);
}

std::vector<std::uint32_t> PropertySetReader::propertyIDs(int depth)
{
    if (depth > m_nesting)
        fail(OneStoreError::Case::tooLarge);
    const std::uint16_t count = m_data.read<std::uint16_t>();
    if (count > left() / 4)
        fail(OneStoreError::Case::malformed);
    std::vector<std::uint32_t> ids(count);
    for (std::uint32_t& id : ids)
        id = m_data.read<std::uint32_t>();
    return ids;
}

void PropertySetReader::skipSet(int depth)
{
    for (const std::uint32_t id : propertyIDs(depth))
        value(id, depth, false);
}

void PropertySetReader::skipArray(int depth)
{
    const std::uint32_t count = m_data.read<std::uint32_t>();
    if (count == 0)
        return;
    if (((m_data.read<std::uint32_t>() >> 26) & 0x1F) != 0x11 || count > left() / 2)
        fail(OneStoreError::Case::malformed);
    if (count > std::uint32_t(m_arrayElements))
        fail(OneStoreError::Case::tooLarge);
    for (std::uint32_t i = 0; i < count; ++i)
        skipSet(depth + 1);
}

std::vector<StoreGUIDs::ID> PropertySetReader::take(std::uint64_t count, Stream stream, bool keep)
{
    const auto& ids = m_streams[stream];
    const std::size_t used = m_used[stream];
    if (count > ids.size() - used)
        fail(OneStoreError::Case::malformed);
    m_used[stream] = used + std::size_t(count);
    if (!keep)
        return {};
    return {ids.begin() + std::ptrdiff_t(used), ids.begin() + std::ptrdiff_t(used + count)};
}

PropertyValue PropertySetReader::value(std::uint32_t propertyID, int depth, bool keep)
{
    using Kind = PropertyValue::Kind;
    PropertyValue value;
    switch ((propertyID >> 26) & 0x1F) {
    case 0x1:
        break;
    case 0x2:
        value.kind = Kind::boolean;
        value.integer = propertyID >> 31;
        break;
    case 0x3:
        value = {Kind::integer, m_data.read<std::uint8_t>(), {}, {}};
        break;
    case 0x4:
        value = {Kind::integer, m_data.read<std::uint16_t>(), {}, {}};
        break;
    case 0x5:
        value = {Kind::integer, m_data.read<std::uint32_t>(), {}, {}};
        break;
    case 0x6:
        value = {Kind::integer, m_data.read<std::uint64_t>(), {}, {}};
        break;
    case 0x7: {
        const std::uint32_t length = m_data.read<std::uint32_t>();
        if (keep) {
            value.kind = Kind::bytes;
            value.bytes = m_data.data(length);
        } else {
            m_data.skip(length);
        }
        break;
    }
    case 0x8:
        value = {Kind::object, 0, {}, take(1, objectStream, keep)};
        break;
    case 0x9:
        value = {Kind::objects, 0, {}, take(m_data.read<std::uint32_t>(), objectStream, keep)};
        break;
    case 0xA:
        value = {Kind::objectSpaces, 0, {}, take(1, spaceStream, keep)};
        break;
    case 0xB:
        value = {Kind::objectSpaces, 0, {}, take(m_data.read<std::uint32_t>(), spaceStream, keep)};
        break;
    case 0xC:
        take(1, contextStream, false);
        break;
    case 0xD:
        take(m_data.read<std::uint32_t>(), contextStream, false);
        break;
    case 0x10:
        skipArray(depth);
        break;
    case 0x11:
        skipSet(depth + 1);
        break;
    default:
        fail(OneStoreError::Case::malformed);
    }
    return value;
}

} // namespace

StoreGUIDs::ID StoreGUIDs::intern(const ExtendedGUID& id)
{
    const auto [found, added] = m_numbers.try_emplace(id.guid, std::uint32_t(m_guids.size()));
    if (added)
        m_guids.push_back(id.guid);
    return ID{found->second, id.n};
}

std::vector<ExtendedGUID> PropertySet::objects(std::uint32_t id) const
{
    const auto found = values.find(id);
    if (found == values.end() || !guids
        || (found->second.kind != PropertyValue::Kind::object && found->second.kind != PropertyValue::Kind::objects))
        return {};
    std::vector<ExtendedGUID> ids;
    ids.reserve(found->second.ids.size());
    for (const StoreGUIDs::ID& stored : found->second.ids)
        ids.push_back((*guids)[stored]);
    return ids;
}

std::optional<std::vector<char16_t>> PropertySet::units(std::uint32_t id) const
{
    const auto found = values.find(id);
    if (found == values.end() || found->second.kind != PropertyValue::Kind::bytes)
        return std::nullopt;
    const QByteArray& bytes = found->second.bytes;
    std::vector<char16_t> units(std::size_t(bytes.size() / 2));
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(std::uint8_t(bytes[qsizetype(2 * i)]) | std::uint8_t(bytes[qsizetype(2 * i + 1)]) << 8);
    return units;
}

std::optional<QString> PropertySet::text(std::uint32_t id) const
{
    auto found = units(id);
    if (!found)
        return std::nullopt;
    std::size_t count = found->size();
    while (count > 0 && (*found)[count - 1] == 0)
        --count;
    if (count == 0)
        return std::nullopt;
    return textFromUnits(found->data(), count);
}

PropertySet OneStore::properties(const StoredObject& object)
{
    PropertySet set;
    const auto* properties = std::get_if<StoredObject::Properties>(&object.content);
    if (!properties)
        return set;
    try {
        ByteCursor cursor(read(properties->chunk));
        std::array<std::vector<StoreGUIDs::ID>, 3> streams;
        const auto identities = [&](std::vector<StoreGUIDs::ID>& into) {
            const std::uint32_t header = cursor.read<std::uint32_t>();
            const std::uint32_t count = header & 0xFFFFFF;
            if (count > std::uint64_t(cursor.remaining()) / 4)
                fail(OneStoreError::Case::malformed);
            chargeNodes(count);
            into.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i)
                into.push_back(m_guids->intern(properties->table.identity(cursor.read<std::uint32_t>())));
            return header;
        };
        const std::uint32_t objects = identities(streams[objectStream]);
        if (!(objects & 0x80000000u) && identities(streams[spaceStream]) & 0x40000000u)
            identities(streams[contextStream]);
        PropertySetReader reader(cursor, std::move(streams), limits());
        reader.set(0, set);
    } catch (const ByteCursor::Truncated&) {
        fail(OneStoreError::Case::malformed);
    }
    set.guids = m_guids;
    return set;
}

} // namespace vf
