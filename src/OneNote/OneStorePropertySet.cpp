/*
 * Decodes an object's property set from its chunk: reference streams come first, then the property
 * ids, then the values in the order of those ids. OneStore::properties() reads the streams,
 * interns their ids in the store's shared GUID table and passes the same cursor on to
 * PropertySetReader. Values that refer to objects or spaces hold at most a count, and the ids
 * themselves are drawn from the streams in order. Nested sets are therefore walked although their
 * contents are dropped; otherwise later values would get the wrong bytes and ids. The result is
 * sorted by id for binary search.
 */
#include "OneNote/OneStorePropertySet.h"

#include "OneNote/OneStore.h"
#include "OneNote/StoreText.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace vf {

namespace {

[[noreturn]] void fail(OneStoreError::Case code)
{
    throw OneStoreError(code);
}

// The values index the reader's stream arrays and follow the order in which the streams are
// stored.
enum Stream { objectStream, spaceStream, contextStream };

// Good for one set: the cursor and the stream positions only move forward, and nested sets share
// them with the top level.
class PropertySetReader {
public:
    PropertySetReader(ByteCursor data, std::array<std::vector<StoreGUIDs::ID>, 3> streams, const OneStore::Limits& limits)
        : m_data(std::move(data)), m_streams(std::move(streams)), m_nesting(limits.nesting),
          m_arrayElements(limits.arrayElements)
    {
    }

    void set(int depth, PropertySet& into);

private:
    // The count of a set's property ids and where they start; the cursor moves past them.
    struct PropertyIDs {
        const char* at;
        std::uint16_t count;
        std::uint32_t operator[](std::uint16_t i) const
        {
            // Built byte by byte as little-endian, so the ids need no alignment in the buffer. The
            // index is not checked; propertyIDs() has already made sure that `count` ids are
            // there.
            const char* id = at + 4 * i;
            return std::uint32_t(std::uint8_t(id[0])) | std::uint32_t(std::uint8_t(id[1])) << 8
                   | std::uint32_t(std::uint8_t(id[2])) << 16 | std::uint32_t(std::uint8_t(id[3])) << 24;
        }
    };
    PropertyIDs propertyIDs(int depth);
    // Reads one value; kept only at the top level, below it only its bytes and ids are consumed.
    PropertyValue value(std::uint32_t propertyID, int depth, bool keep);
    void skipSet(int depth);
    void skipArray(int depth);
    std::vector<StoreGUIDs::ID> take(std::uint64_t count, Stream stream, bool keep);
    std::uint64_t left() const { return std::uint64_t(m_data.remaining()); }

    ByteCursor m_data;
    std::array<std::vector<StoreGUIDs::ID>, 3> m_streams;
    // How many ids of each stream have been handed out; the next take() starts there.
    std::array<std::size_t, 3> m_used{};
    int m_nesting;
    int m_arrayElements;
};

void PropertySetReader::set(int depth, PropertySet& into)
{
    const PropertyIDs ids = propertyIDs(depth);
    std::vector<PropertyValues::value_type> values;
    values.reserve(ids.count);
    // The low 26 bits become the key, the next 5 choose the value's type and the top bit is a
    // boolean's value. 0x14001C01 is kept under 0x1C01 with type 0x5 and consumes four bytes.
    for (std::uint16_t i = 0; i < ids.count; ++i)
        values.emplace_back(ids[i] & 0x3FFFFFF, value(ids[i], depth, true));
    into.values.assign(std::move(values));
}

PropertySetReader::PropertyIDs PropertySetReader::propertyIDs(int depth)
{
    // Bounds the recursion between value() and skipSet(). With a limit of 8, the top set at depth
    // 0 and eight levels below it are read; a ninth is tooLarge.
    if (depth > m_nesting)
        fail(OneStoreError::Case::tooLarge);
    const std::uint16_t count = m_data.read<std::uint16_t>();
    // Dividing what is left avoids a product: with 10 bytes left, 2 ids pass and 3 are malformed.
    if (count > left() / 4)
        fail(OneStoreError::Case::malformed);
    // The cursor's buffer outlives the ids: it is the reader's own.
    const char* at = m_data.bytes.constData() + m_data.offset;
    m_data.skip(qsizetype(count) * 4);
    return {at, count};
}

void PropertySetReader::skipSet(int depth)
{
    const PropertyIDs ids = propertyIDs(depth);
    for (std::uint16_t i = 0; i < ids.count; ++i)
        value(ids[i], depth, false);
}

void PropertySetReader::skipArray(int depth)
{
    const std::uint32_t count = m_data.read<std::uint32_t>();
    // An empty array ends after its count, so the element type below must not be read for it.
    if (count == 0)
        return;
    // Elements must be property sets, type 0x11, as in 0x44000000. Each needs at least 2 bytes for
    // its own count, so a larger array cannot fit and is refused before the loop. The type is read
    // first, so left() no longer includes it.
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
    // `used` never exceeds the stream's size, so the subtraction cannot wrap. With 5 ids and 3
    // used, 2 more pass and 3 are malformed.
    if (count > ids.size() - used)
        fail(OneStoreError::Case::malformed);
    // The position moves even when nothing is kept, so that the next property finds its own ids.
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
        // The value sits in the id itself; no data bytes are consumed.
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
        // Only the count lies in the data. An array of 3 consumes four bytes there and three ids
        // of the stream.
        value = {Kind::objects, 0, {}, take(m_data.read<std::uint32_t>(), objectStream, keep)};
        break;
    case 0xA:
        value = {Kind::objectSpaces, 0, {}, take(1, spaceStream, keep)};
        break;
    case 0xB:
        value = {Kind::objectSpaces, 0, {}, take(m_data.read<std::uint32_t>(), spaceStream, keep)};
        break;
    case 0xC:
        // Context ids are consumed to keep the stream position right, but the property is stored
        // without them.
        take(1, contextStream, false);
        break;
    case 0xD:
        take(m_data.read<std::uint32_t>(), contextStream, false);
        break;
    case 0x10:
        // At the top level the property still gets an entry, so find() succeeds, but the array's
        // contents are not in it. The same holds for a nested set.
        skipArray(depth);
        break;
    case 0x11:
        skipSet(depth + 1);
        break;
    default:
        // The length of an unknown type cannot be told, so no later value could be located and the
        // whole set fails.
        fail(OneStoreError::Case::malformed);
    }
    return value;
}

} // namespace

PropertyValues::const_iterator PropertyValues::find(std::uint32_t id) const
{
    // Relies on assign() having left the ids sorted and unique.
    const auto found = std::lower_bound(m_values.begin(), m_values.end(), id,
                                        [](const value_type& value, std::uint32_t key) { return value.first < key; });
    return found != m_values.end() && found->first == id ? found : m_values.end();
}

const PropertyValue& PropertyValues::at(std::uint32_t id) const
{
    const auto found = find(id);
    if (found == end())
        throw std::out_of_range("no such property");
    return found->second;
}

void PropertyValues::assign(std::vector<value_type> values)
{
    const auto byId = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    // Stable, so the last of equal ids stays last; a few values sort in place without a buffer.
    if (values.size() <= 32) {
        // An insertion sort that swaps only when strictly smaller, which keeps equal ids in their
        // stored order.
        for (std::size_t i = 1; i < values.size(); ++i)
            for (std::size_t j = i; j > 0 && byId(values[j], values[j - 1]); --j)
                std::swap(values[j], values[j - 1]);
    } else {
        std::stable_sort(values.begin(), values.end(), byId);
    }
    // Keeps the last of each run of equal ids by moving survivors to the front: ids 5, 5, 7 become
    // the second 5 and 7, and the leftover tail is erased.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i + 1 < values.size() && values[i + 1].first == values[i].first)
            continue;
        if (kept != i)
            values[kept] = std::move(values[i]);
        ++kept;
    }
    values.erase(values.begin() + std::ptrdiff_t(kept), values.end());
    m_values = std::move(values);
}

StoreGUIDs::ID StoreGUIDs::intern(const ExtendedGUID& id)
{
    // The number offered is the table's current size, which is the index the GUID gets if it is
    // new. Ids that differ only in `n` share one entry.
    const auto [found, added] = m_numbers.try_emplace(id.guid, std::uint32_t(m_guids.size()));
    if (added)
        m_guids.push_back(id.guid);
    return ID{found->second, id.n};
}

std::vector<ExtendedGUID> PropertySet::objects(std::uint32_t id) const
{
    // Gives an empty list for an absent property, one of another kind, or a set without a GUID
    // table, as properties() returns for an object with no property set.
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
    // A trailing odd byte is dropped: 5 bytes give 2 units.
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
    // Strips zero units from the end only; those inside the text stay. A value that is empty or
    // all zeros counts as no text.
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
            // The low 24 bits are the count and the high bits are flags: 0x80000003 means 3 ids
            // with bit 31 set. Testing the count against the bytes left keeps the reserve below
            // within the chunk's size.
            const std::uint32_t count = header & 0xFFFFFF;
            if (count > std::uint64_t(cursor.remaining()) / 4)
                fail(OneStoreError::Case::malformed);
            chargeNodes(count);
            into.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i)
                into.push_back(m_guids->intern(properties->table.identity(cursor.read<std::uint32_t>())));
            return header;
        };
        // A packaged set names its references in stored order: objects, then cells for its spaces
        // and then its contexts; the stored compact ids only count them.
        std::size_t cellsTaken = 0;
        const auto packaged = [&](std::vector<StoreGUIDs::ID>& into, int stream) {
            const std::uint32_t header = cursor.read<std::uint32_t>();
            const std::uint32_t count = header & 0xFFFFFF;
            if (count > std::uint64_t(cursor.remaining()) / 4)
                fail(OneStoreError::Case::malformed);
            const PackagedReferences& references = *properties->references;
            const std::size_t available =
                stream == objectStream ? references.objects.size() : references.cells.size() - cellsTaken;
            if (count > available)
                fail(OneStoreError::Case::malformed);
            chargeNodes(count);
            into.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                // The value is not used, but it must be consumed so that the cursor reaches the
                // next stream.
                cursor.read<std::uint32_t>();
                if (stream == objectStream) {
                    into.push_back(m_guids->intern(references.objects[i]));
                } else {
                    // The running index carries over from the space stream to the context stream.
                    // With 5 cells and 2 spaces, the contexts begin at the third cell and at most
                    // 3 are available.
                    const auto& cell = references.cells[cellsTaken++];
                    into.push_back(m_guids->intern(stream == spaceStream ? cell.second : cell.first));
                }
            }
            return header;
        };
        const auto stream = [&](int which) {
            return properties->references ? packaged(streams[std::size_t(which)], which)
                                          : identities(streams[std::size_t(which)]);
        };
        // Bit 31 of the object header says that no other stream follows. Otherwise a space stream
        // does, and bit 30 of its header announces a context stream. Reading one that is not there
        // would take the property ids for references.
        const std::uint32_t objects = stream(objectStream);
        if (!(objects & 0x80000000u) && stream(spaceStream) & 0x40000000u)
            stream(contextStream);
        PropertySetReader reader(std::move(cursor), std::move(streams), limits());
        reader.set(0, set);
    } catch (const ByteCursor::Truncated&) {
        fail(OneStoreError::Case::malformed);
    }
    // The ids in the values are numbers into this table; sharing ownership lets the set resolve
    // them after the store is gone.
    set.guids = m_guids;
    return set;
}

} // namespace vf
