/*
 * Turns properties and manifest entries into the bytes and nodes that OneStoreWriter lays out.
 * PropertySetBytes gathers property ids, their data and the object references separately and joins
 * them in bytes(). The ManifestNodes functions each build one node, manifest() brackets them into
 * a revision, and writeSpace() and finishStore() write the lists from the innermost outwards,
 * because a list can refer only to chunks already written.
 */
#include "TestSupport/OneStoreWriter+Objects.h"

namespace vf::test {

// The same number gives the same GUID in every run. Numbers below 2^32 leave the fixed upper half
// intact and so stay distinct: 600 (0x258) gives 0x4E0F7E5700000258 as the first part.
StoredGUID madeGUID(std::uint64_t number)
{
    return StoredGUID{0x4E0F7E5700000000ULL | number, 0xA1B2C3D4E5F60718ULL ^ (number * 0x9E3779B97F4A7C15ULL)};
}

// Ids and data are kept apart because body() writes all the ids before the data. Both grow in call
// order, which is what pairs them up again.
PropertySetBytes& PropertySetBytes::add(std::uint32_t propertyID, const QByteArray& data)
{
    m_ids.push_back(propertyID);
    m_data.append(data);
    return *this;
}

PropertySetBytes& PropertySetBytes::integer(std::uint32_t id, std::uint32_t value)
{
    return add(propertyID(id, fourBytes), StoreBytes().u32(value));
}

PropertySetBytes& PropertySetBytes::units(std::uint32_t id, std::u16string_view units)
{
    // The length is in bytes, not units: five units write 10 and then their ten bytes. No
    // terminator is added, so a caller who wants one includes it.
    return add(propertyID(id, lengthAndData), StoreBytes().u32(std::uint32_t(units.size() * 2)).units(units));
}

PropertySetBytes& PropertySetBytes::text(std::uint32_t id, const QString& text)
{
    return units(id, std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())));
}

PropertySetBytes& PropertySetBytes::object(std::uint32_t id, std::uint32_t compact)
{
    // The property itself carries no data; its reference goes into the object stream, so call
    // order decides which property owns which reference.
    objects.push_back(compact);
    return add(propertyID(id, objectID));
}

PropertySetBytes& PropertySetBytes::objectArray(std::uint32_t id, const std::vector<std::uint32_t>& compacts)
{
    // Only the count lies in the property data. Three ids write a 3 there and add three entries to
    // the object stream, after those of earlier properties.
    objects.insert(objects.end(), compacts.begin(), compacts.end());
    return add(propertyID(id, objectIDs), StoreBytes().u32(std::uint32_t(compacts.size())));
}

PropertySetBytes& PropertySetBytes::spaceArray(std::uint32_t id, const std::vector<std::uint32_t>& compacts)
{
    spaces.insert(spaces.end(), compacts.begin(), compacts.end());
    return add(propertyID(id, spaceIDs), StoreBytes().u32(std::uint32_t(compacts.size())));
}

QByteArray PropertySetBytes::body() const
{
    StoreBytes out;
    out.u16(std::uint16_t(m_ids.size()));
    for (const std::uint32_t id : m_ids)
        out.u32(id);
    return out.raw(m_data);
}

// Writes the object stream, the optional space and context streams, then the body. Spaces and
// contexts appear only while spacesPresent is set, which spaceArray() does not do itself.
QByteArray PropertySetBytes::bytes() const
{
    StoreBytes out;
    const auto stream = [&](const std::vector<std::uint32_t>& ids, std::uint32_t flags) {
        // The count shares its word with flags in the top bits: two objects without a space stream
        // write 0x80000002.
        out.u32(std::uint32_t(ids.size()) | flags);
        for (const std::uint32_t id : ids)
            out.u32(id);
    };
    stream(objects, spacesPresent ? 0 : 0x80000000u);
    if (spacesPresent)
        stream(spaces, contexts.empty() ? 0 : 0x40000000u);
    if (spacesPresent && !contexts.empty())
        stream(contexts, 0);
    return out.raw(body());
}

QByteArray nestedSets(int depth)
{
    // Depth 2 gives three sets, one inside the other, each with the integer 7. The inner ones come
    // from body(), as id streams stand only at the front of the outermost set.
    PropertySetBytes set;
    set.integer(0x10, 7);
    if (depth > 0)
        set.add(PropertySetBytes::propertyID(0x11, PropertySetBytes::nestedSet), nestedSets(depth - 1));
    return set.body();
}

namespace ManifestNodes {

WriterNode start(const ExtendedGUID& rid, const ExtendedGUID& dependency, std::uint32_t role, std::uint16_t odcs,
                 std::optional<ExtendedGUID> context)
{
    StoreBytes body;
    body.extendedGUID(rid).extendedGUID(dependency).u32(role).u16(odcs);
    if (context)
        body.extendedGUID(*context);
    // The context both lengthens the body and changes the node id, and the two must go together;
    // role() below follows the same rule.
    return WriterNode::plain(context ? 0x01F : 0x01E, body);
}

WriterNode start4(const ExtendedGUID& rid, const ExtendedGUID& dependency, std::uint32_t role, std::uint16_t odcs)
{
    // Unlike start(), this form has eight zero bytes between the dependency and the role.
    return WriterNode::plain(0x01B, StoreBytes().extendedGUID(rid).extendedGUID(dependency).zeros(8).u32(role).u16(odcs));
}

WriterNode end()
{
    return WriterNode::plain(0x01C);
}

WriterNode role(const ExtendedGUID& rid, std::uint32_t role, std::optional<ExtendedGUID> context)
{
    StoreBytes body;
    body.extendedGUID(rid).u32(role);
    if (context)
        body.extendedGUID(*context);
    return WriterNode::plain(context ? 0x05D : 0x05C, body);
}

WriterNode tableStart(bool contents)
{
    return contents ? WriterNode::plain(0x021, StoreBytes().u8(0)) : WriterNode::plain(0x022);
}

WriterNode tableEntry(std::uint32_t index, const StoredGUID& guid)
{
    return WriterNode::plain(0x024, StoreBytes().u32(index).guid(guid));
}

WriterNode tableMap(std::uint32_t from, std::uint32_t to)
{
    return WriterNode::plain(0x025, StoreBytes().u32(from).u32(to));
}

WriterNode tableCopy(std::uint32_t from, std::uint32_t count, std::uint32_t to)
{
    return WriterNode::plain(0x026, StoreBytes().u32(from).u32(count).u32(to));
}

WriterNode declaration(const FileChunk& set, std::uint32_t compact, std::uint32_t jcid, std::uint16_t id)
{
    // The flag byte and a one-byte reference count follow, as the file writes them.
    return WriterNode::toData(id, set, StoreBytes().u32(compact).u32(jcid).u8(0).u8(1));
}

WriterNode contentsDeclaration(const FileChunk& set, std::uint32_t compact, std::uint16_t jci, std::uint16_t odc)
{
    // The shift binds before the OR, so odc lands from bit 10 up: jci 1 with odc 1 gives 0x0401. A
    // jci of 1024 or more would run into it.
    return WriterNode::toData(0x02D, set, StoreBytes().u32(compact).u16(std::uint16_t(jci | odc << 10)).u8(0).u8(1));
}

WriterNode objectRevision(const FileChunk& set, std::uint32_t compact)
{
    return WriterNode::toData(0x041, set, StoreBytes().u32(compact).u8(1));
}

WriterNode fileData(std::uint32_t compact, std::uint32_t jcid, std::u16string_view reference)
{
    // The length here counts UTF-16 units, whereas PropertySetBytes::units() writes bytes.
    return WriterNode::plain(0x072,
                             StoreBytes().u32(compact).u32(jcid).u8(1).u32(std::uint32_t(reference.size())).units(reference));
}

WriterNode root(const ExtendedGUID& object, std::uint32_t role)
{
    return WriterNode::plain(0x05A, StoreBytes().extendedGUID(object).u32(role));
}

WriterNode contentsRoot(std::uint32_t compact, std::uint32_t role)
{
    return WriterNode::plain(0x059, StoreBytes().u32(compact).u32(role));
}

WriterNode group(const FileChunk& list)
{
    return WriterNode::toList(0x0B0, list);
}

WriterNode encryptionKey()
{
    return WriterNode::plain(0x07C);
}

} // namespace ManifestNodes

std::vector<WriterNode> manifest(const WriterNode& start, std::vector<WriterNode> body)
{
    // `body` is a copy, so the caller's vector stays as it was. Callers pass only the nodes
    // between start and end.
    body.insert(body.begin(), start);
    body.push_back(ManifestNodes::end());
    return body;
}

FileChunk writeSpace(OneStoreWriter& writer, const ExtendedGUID& space, const std::vector<WriterNode>& revisions)
{
    // The revisions are written first because the outer list needs their chunk. The chunk returned
    // is the outer list's, which finishStore() expects.
    const WrittenList manifests = writer.list(revisions);
    return writer
        .list({WriterNode::plain(0x00C, StoreBytes().extendedGUID(space)), WriterNode::toList(0x010, manifests.first())})
        .first();
}

QByteArray finishStore(OneStoreWriter& writer, const ExtendedGUID& root,
                       const std::vector<std::pair<ExtendedGUID, FileChunk>>& spaces,
                       std::optional<FileChunk> fileDataList)
{
    // The root list comes last, once the lists it points to are in place. `root` is the id of the
    // space to open first and should be among `spaces`.
    std::vector<WriterNode> nodes{WriterNode::plain(0x004, StoreBytes().extendedGUID(root))};
    for (const auto& [id, list] : spaces)
        nodes.push_back(WriterNode::toList(0x008, list, StoreBytes().extendedGUID(id)));
    if (fileDataList)
        nodes.push_back(WriterNode::toList(0x090, *fileDataList));
    return writer.finish(writer.list(nodes));
}

} // namespace vf::test
