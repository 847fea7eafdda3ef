/*
 * Parses a packaged OneNote section held in one buffer into data elements, then links them into
 * cells and their revisions. Construction runs three steps whose order matters: readPackage fills
 * m_elements and collects the fragments, reassemble turns the fragments into further elements, and
 * resolve follows ids through the finished map. After that, objects decodes one object group on
 * request and charges the same m_objects count that construction used. A short read surfaces as
 * ByteCursor::Truncated, which the constructor and objects turn into a malformed error, so the
 * parsing helpers between can let it pass.
 */
#include "OneNote/PackageStore.h"

#include "OneNote/OneStore.h"

#include <algorithm>
#include <unordered_set>

namespace vf {

namespace {

[[noreturn]] void fail(OneStoreError::Case value)
{
    throw OneStoreError(value);
}

[[noreturn]] void malformed()
{
    fail(OneStoreError::Case::malformed);
}

// Byte i lands at bit 8 * i, so the bytes 02 04 give 0x0402. The count must not exceed 8, or the
// shift would pass the width of the result; the callers here ask for 1 to 7 bytes.
std::uint64_t readBytesLE(ByteCursor& cursor, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= std::uint64_t(cursor.read<std::uint8_t>()) << (8 * i);
    return value;
}

// The context is stored before the space, and both are variable in width, so the second can be
// found only by reading the first.
PackageStore::CellID readCellID(ByteCursor& cursor)
{
    PackageStore::CellID id;
    id.context = readPackedGUID(cursor);
    id.space = readPackedGUID(cursor);
    return id;
}

struct CellIDHash {
    std::size_t operator()(const PackageStore::CellID& id) const noexcept
    {
        // The multiplication binds before the XOR. Without it, an id whose context equals its
        // space would hash to zero whatever the GUID, and swapping the two halves would not change
        // the hash.
        return std::hash<ExtendedGUID>()(id.context) * 31 ^ std::hash<ExtendedGUID>()(id.space);
    }
};

// A cursor over an object's own bytes; everything it names must be read from them alone.
ByteCursor over(const StreamObject& object)
{
    return ByteCursor(object.data);
}

} // namespace

// The result points into the children vector, so it lasts only as long as that vector is left
// unchanged.
const StreamObject* StreamObject::child(std::uint32_t wanted) const
{
    for (const StreamObject& one : children) {
        if (one.type == wanted)
            return &one;
    }
    return nullptr;
}

// The count of low zero bits before the first set one says how many bytes hold the number.
std::uint64_t readCompactNumber(ByteCursor& cursor)
{
    const qsizetype start = cursor.offset;
    const std::uint8_t first = cursor.read<std::uint8_t>();
    // A zero byte has no set bit to give a width; it is by itself the whole encoding of 0, and one
    // byte is consumed.
    if (first == 0)
        return 0;
    // The first byte carries both the width and the low bits of the number. For 0x0B bit 0 is set,
    // so the width is 1 and the value is 0x0B >> 1 = 5. For the bytes 02 04 bit 1 is the first
    // set, so the width is 2 and the value is 0x0402 >> 2 = 256.
    int width = 1;
    while (width < 8 && !(first & (1u << (width - 1))))
        ++width;
    // The first byte has to be read again as part of the number, since its upper bits belong to
    // the value.
    cursor.offset = start;
    try {
        // Here the first byte is 0x80 and holds no value bits. It is skipped and a full 64-bit
        // number follows, nine bytes in all, so no shift is applied.
        if (width == 8) {
            cursor.skip(1);
            return cursor.read<std::uint64_t>();
        }
        return readBytesLE(cursor, width) >> width;
    } catch (const ByteCursor::Truncated&) {
        cursor.offset = start;
        throw;
    }
}

// The low bits of the first byte choose how wide n is: 5, 10, 17 or 32 bits. In the three narrow
// forms n comes before the GUID and shares its bytes with the tag, while the widest form stores n
// after the GUID. A short read puts the cursor back to the start, but a malformed form leaves it
// where it stopped.
ExtendedGUID readPackedGUID(ByteCursor& cursor)
{
    const qsizetype start = cursor.offset;
    try {
        const std::uint8_t first = cursor.read<std::uint8_t>();
        ExtendedGUID id;
        if (first == 0)
            return id;
        // The tag takes three bits and n the other five, so 0x14 gives n = 2 and the largest n
        // here is 31.
        if ((first & 0x07) == 0x04) {
            id.n = first >> 3;
        } else if ((first & 0x3F) == 0x20) {
            // The tag byte is also the low byte of the 16-bit value, so it is read again. The
            // bytes 20 08 form 0x0820, and shifting out the six tag bits leaves n = 32.
            cursor.offset = start;
            id.n = std::uint32_t(cursor.read<std::uint16_t>() >> 6);
        } else if ((first & 0x7F) == 0x40) {
            cursor.offset = start;
            // Three bytes with a seven-bit tag leave 17 bits for n.
            id.n = std::uint32_t(readBytesLE(cursor, 3) >> 7);
        } else if (first == 0x80) {
            id.guid = readGUID(cursor);
            id.n = cursor.read<std::uint32_t>();
            return id;
        } else {
            malformed();
        }
        id.guid = readGUID(cursor);
        return id;
    } catch (const ByteCursor::Truncated&) {
        cursor.offset = start;
        throw;
    }
}

// Two forms exist: a single zero byte for an empty serial number, and 0x80 followed by a GUID and
// a 64-bit value. Any other first byte is malformed.
SerialNumber readSerialNumber(ByteCursor& cursor)
{
    const qsizetype start = cursor.offset;
    const std::uint8_t first = cursor.read<std::uint8_t>();
    if (first == 0)
        return {};
    if (first != 0x80)
        malformed();
    try {
        SerialNumber serial;
        serial.guid = readGUID(cursor);
        serial.value = cursor.read<std::uint64_t>();
        return serial;
    } catch (const ByteCursor::Truncated&) {
        cursor.offset = start;
        throw;
    }
}

// The two low bits of the first byte select the form and its size, so the byte is peeked at and
// the cursor put back before the header proper is read. Callers rely on the cursor standing at the
// object's data after a start header, including any extended length.
StreamHeader readStreamHeader(ByteCursor& cursor)
{
    const qsizetype start = cursor.offset;
    const std::uint8_t first = cursor.read<std::uint8_t>();
    cursor.offset = start;
    StreamHeader header;
    try {
        switch (first & 3) {
        case 0: {
            // Bit 2 is the compound flag, bits 3 to 8 the type and bits 9 to 15 the length. The
            // bytes 0C 06 form 0x060C: compound, type 1, length 3. This form cannot hold a type
            // above 63 or a length above 127.
            const std::uint16_t bits = cursor.read<std::uint16_t>();
            header.compound = bits & 4;
            header.type = (bits >> 3) & 0x3F;
            header.length = bits >> 9;
            break;
        }
        case 1:
            cursor.skip(1);
            header.kind = StreamHeader::Kind::end;
            // An end header carries a type and no length; 0x05 ends an object of type 1.
            header.type = first >> 2;
            break;
        case 2: {
            const std::uint32_t bits = cursor.read<std::uint32_t>();
            header.compound = bits & 4;
            header.type = (bits >> 3) & 0x3FFF;
            header.length = bits >> 17;
            // The 15-bit length field has 0x7FFF as an escape: the real length then follows the
            // header as a compact number. The bounds check on it is left to readObject.
            if (header.length == 0x7FFF)
                header.length = readCompactNumber(cursor);
            break;
        }
        default:
            header.kind = StreamHeader::Kind::end;
            header.type = cursor.read<std::uint16_t>() >> 2;
            break;
        }
    } catch (const ByteCursor::Truncated&) {
        cursor.offset = start;
        throw;
    }
    return header;
}

PackageStore::PackageStore(QByteArray bytes) : PackageStore(std::move(bytes), Limits())
{
}

// The size budget is tested before any parsing, and the packaging before the cursor moves past the
// fixed header. If any step throws, no store exists, so a caller cannot meet one with elements but
// no cells.
PackageStore::PackageStore(QByteArray bytes, Limits limits, CancelToken cancel)
    : m_limits(limits), m_cancel(std::move(cancel)), m_bytes(std::move(bytes))
{
    if (std::uint64_t(m_bytes.size()) > m_limits.bytes)
        fail(OneStoreError::Case::tooLarge);
    if (!isPackaged(m_bytes))
        fail(OneStoreError::Case::notOneNote);
    ByteCursor cursor(m_bytes);
    cursor.offset = qsizetype(kHeaderSize);
    try {
        readPackage(cursor);
        reassemble();
        resolve();
        // Only the reading of the package answers to it; whoever reads its objects has its own.
        m_cancel = {};
    } catch (const ByteCursor::Truncated&) {
        malformed();
    }
}

bool PackageStore::isPackaged(const QByteArray& header)
{
    if (std::uint64_t(header.size()) < kHeaderSize)
        return false;
    // The raw-data array borrows the header's bytes without copying them, which is enough because
    // the cursor does not outlive this call. The size test above must come first, as the view
    // claims kHeaderSize bytes.
    ByteCursor cursor(QByteArray::fromRawData(header.constData(), qsizetype(kHeaderSize)));
    const StoredGUID type = readGUID(cursor);
    cursor.offset = 48;
    return type == StoredGUID::section && readGUID(cursor) == format;
}

// Reads the data and, for a compound object, its children by recursion until the matching end
// header. The caller has already read the start header, and on return the cursor stands just past
// the whole object.
StreamObject PackageStore::readObject(ByteCursor& cursor, const StreamHeader& header, int depth)
{
    if (header.kind != StreamHeader::Kind::start)
        malformed();
    // Depth is tested before the recursion can go deeper, which bounds the call stack on nested
    // input. Every object read is charged to m_objects, including those read again out of joined
    // fragments.
    if (depth > m_limits.depth || ++m_objects > m_limits.objects)
        fail(OneStoreError::Case::tooLarge);
    m_cancel.throwIfCancelled();
    // Comparing as unsigned 64-bit values comes before the narrowing to qsizetype below, so a huge
    // stored length is refused and not turned into a small or negative one.
    if (header.length > std::uint64_t(cursor.remaining()))
        malformed();
    StreamObject object;
    object.type = header.type;
    object.compound = header.compound;
    object.offset = cursor.offset;
    object.data = cursor.data(qsizetype(header.length));
    if (!object.compound)
        return object;
    for (;;) {
        const StreamHeader next = readStreamHeader(cursor);
        if (next.kind == StreamHeader::Kind::end) {
            // The end header must name the type it closes. Otherwise children could be attached to
            // the wrong parent.
            if (next.type != object.type)
                malformed();
            return object;
        }
        object.children.push_back(readObject(cursor, next, depth + 1));
    }
}

// The expected shape is one packaging start that holds exactly one package, whose children are the
// data elements. That puts the data elements at depth 2, the depth reassemble passes for the ones
// it rebuilds.
void PackageStore::readPackage(ByteCursor& cursor)
{
    const StreamHeader startHeader = readStreamHeader(cursor);
    if (startHeader.type != packagingStart || !startHeader.compound)
        malformed();
    const StreamObject start = readObject(cursor, startHeader, 0);
    ByteCursor own = over(start);
    m_storageIndex = readPackedGUID(own);
    // This GUID is read and dropped; nothing here depends on its value.
    readGUID(own);
    if (start.children.size() != 1 || start.children.front().type != elementPackage || !start.children.front().compound)
        malformed();
    for (const StreamObject& element : start.children.front().children)
        addElement(element);
}

void PackageStore::addElement(const StreamObject& element)
{
    if (element.type != dataElement || !element.compound)
        malformed();
    ByteCursor head = over(element);
    const ExtendedGUID id = readPackedGUID(head);
    readSerialNumber(head);
    DataElement read;
    read.type = readCompactNumber(head);
    read.body = element.children;
    // A second element under one id would make what a reference names depend on order.
    const auto [added, fresh] = m_elements.emplace(id, std::move(read));
    if (!fresh)
        malformed();
    // The element was moved into the map, so its type is looked at there and not in the local.
    // Fragments also stay in m_elements under their own ids.
    if (added->second.type == elementFragment)
        addPiece(added->second);
}

// Each fragment names the element it is part of, that element's whole size and the range it
// holds; all the pieces of one element must agree on its size.
void PackageStore::addPiece(const DataElement& fragment)
{
    if (fragment.body.size() != 1 || fragment.body.front().type != fragmentData)
        malformed();
    const StreamObject& stored = fragment.body.front();
    ByteCursor own = over(stored);
    const ExtendedGUID whole = readPackedGUID(own);
    Piece piece;
    const std::uint64_t size = readCompactNumber(own);
    piece.start = readCompactNumber(own);
    piece.length = readCompactNumber(own);
    // The stored object's offset is into the file and the cursor's is into the object's data, so
    // the sum is where the piece's bytes begin in m_bytes. It has to be taken after the three
    // numbers are read.
    piece.at = stored.offset + own.offset;
    // The length is compared with the size first so that size - piece.length cannot wrap. With
    // size 10 and length 4 the last start allowed is 6.
    if (piece.length != std::uint64_t(own.remaining()) || piece.length > size || piece.start > size - piece.length)
        malformed();
    // The map gives an index into m_fragmented, which keeps the order in which the ids were first
    // met and stays valid when that vector grows.
    const auto [at, fresh] = m_fragmentedAt.try_emplace(whole, m_fragmented.size());
    if (fresh)
        m_fragmented.emplace_back(whole, Fragmented{size, {}});
    Fragmented& fragmented = m_fragmented[at->second].second;
    if (fragmented.size != size)
        malformed();
    fragmented.pieces.push_back(piece);
}

// The pieces of each element must cover it exactly, without a gap or an overlap; it is then read
// from where it was put after the file's bytes, as one data element under the id its pieces name.
void PackageStore::reassemble()
{
    // Without fragments m_bytes is left as it was and no second copy is made.
    if (m_fragmented.empty())
        return;
    std::uint64_t added = 0;
    for (auto& [id, fragmented] : m_fragmented) {
        // Pieces may be stored in any order. Once sorted, each must start where the one before
        // ended: (0, 6) and (6, 4) cover a size of 10, while a second start of 5 or 7 is
        // malformed.
        std::sort(fragmented.pieces.begin(), fragmented.pieces.end(),
                  [](const Piece& a, const Piece& b) { return a.start < b.start; });
        std::uint64_t end = 0;
        for (const Piece& piece : fragmented.pieces) {
            if (piece.start != end)
                malformed();
            end += piece.length;
        }
        if (end != fragmented.size)
            malformed();
        // Pieces do not overlap, so together they are no longer than the file.
        added += fragmented.size;
    }
    // The budget covers the file and the joined elements together, and it is enforced before the
    // larger buffer is reserved.
    if (std::uint64_t(m_bytes.size()) + added > m_limits.bytes)
        fail(OneStoreError::Case::tooLarge);
    QByteArray joined;
    joined.reserve(m_bytes.size() + qsizetype(added));
    // The original bytes go first, so offsets taken before this point still name the same bytes
    // afterwards. The pieces are copied from the old m_bytes, which is therefore replaced only
    // after the loop.
    joined += m_bytes;
    std::vector<std::pair<qsizetype, qsizetype>> regions;
    for (const auto& [id, fragmented] : m_fragmented) {
        const qsizetype begin = joined.size();
        for (const Piece& piece : fragmented.pieces)
            joined.append(m_bytes.constData() + piece.at, qsizetype(piece.length));
        regions.emplace_back(begin, joined.size());
    }
    m_bytes = std::move(joined);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const auto [begin, end] = regions[i];
        // The slice starts at 0 to keep offsets relative to the whole buffer, and stops at this
        // region's end so that a length in one element cannot reach into the next.
        ByteCursor cursor(sharedSlice(m_bytes, 0, end));
        cursor.offset = begin;
        // At the depth a data element has in the package.
        const StreamObject element = readObject(cursor, readStreamHeader(cursor), 2);
        if (cursor.offset != end)
            malformed();
        ByteCursor head = over(element);
        // What the pieces make up is the element they name, and not itself in pieces.
        if (element.type != dataElement || readPackedGUID(head) != m_fragmented[i].first)
            malformed();
        readSerialNumber(head);
        // Refusing a fragment here also means the addElement call below does not reach addPiece,
        // so m_fragmented does not change while it is being indexed.
        if (readCompactNumber(head) == elementFragment)
            malformed();
        addElement(element);
    }
}

// An id that is absent and one that names an element of another type are both malformed. The
// reference returned is to a map node, which later insertions do not move.
const PackageStore::DataElement& PackageStore::element(const ExtendedGUID& id, std::uint64_t type) const
{
    const auto found = m_elements.find(id);
    if (found == m_elements.end() || found->second.type != type)
        malformed();
    return found->second;
}

// Follows the ids from the storage index to the storage manifest and the cells, and from each cell
// back through its chain of revisions. It needs m_elements complete, since a reference may name an
// element that was stored in fragments.
void PackageStore::resolve()
{
    const DataElement& index = element(m_storageIndex, storageIndex);
    std::optional<ExtendedGUID> manifestID;
    std::unordered_map<CellID, ExtendedGUID, CellIDHash> cellMappings;
    std::vector<std::pair<CellID, ExtendedGUID>> cellOrder;
    std::unordered_map<ExtendedGUID, ExtendedGUID> revisionMappings;
    for (const StreamObject& mapping : index.body) {
        ByteCursor own = over(mapping);
        if (mapping.type == manifestMappingType) {
            manifestID = readPackedGUID(own);
        } else if (mapping.type == cellMappingType) {
            const CellID cell = readCellID(own);
            const ExtendedGUID mapped = readPackedGUID(own);
            // A cell mapped twice is read once, under its last mapping.
            if (cellMappings.insert_or_assign(cell, mapped).second)
                cellOrder.emplace_back(cell, mapped);
        } else if (mapping.type == revisionMappingType) {
            const ExtendedGUID revision = readPackedGUID(own);
            revisionMappings[revision] = readPackedGUID(own);
        }
    }
    if (!manifestID)
        malformed();
    const DataElement& manifest = element(*manifestID, storageManifest);
    std::optional<CellID> rootID;
    for (const StreamObject& root : manifest.body) {
        if (root.type != rootDeclaration)
            continue;
        ByteCursor own = over(root);
        const ExtendedGUID declared = readPackedGUID(own);
        const CellID cell = readCellID(own);
        if (declared == ExtendedGUID{dataRoot, 2})
            rootID = cell;
        // Each declared root must be mapped, not only the data root. This ensures that the loop
        // over cellOrder meets rootID and sets m_rootCell.
        if (!cellMappings.contains(cell))
            malformed();
    }
    if (!rootID)
        malformed();
    for (const auto& [id, manifestOfCell] : cellOrder) {
        Cell cell;
        cell.id = id;
        if (id == *rootID)
            m_rootCell = m_cells.size();
        // The mapping stored in cellOrder is the first one seen, so the one in force is looked up
        // again here.
        const auto mapped = cellMappings.find(id);
        const StreamObject* current = element(mapped->second, cellManifest).body.empty()
                                          ? nullptr
                                          : &element(mapped->second, cellManifest).body.front();
        if (!current || current->type != currentRevision)
            malformed();
        cell.at = FileChunk{std::uint64_t(current->offset), std::uint64_t(current->data.size())};
        ByteCursor currentBytes = over(*current);
        ExtendedGUID revisionID = readPackedGUID(currentBytes);
        std::unordered_set<ExtendedGUID> visited;
        // The chain runs from the current revision to its base until an id is none. The set of
        // visited ids catches a loop, and its size serves as the chain length for the budget.
        while (!revisionID.isNone()) {
            if (!visited.insert(revisionID).second)
                malformed();
            if (int(visited.size()) > m_limits.revisions)
                fail(OneStoreError::Case::tooLarge);
            const auto revisionAt = revisionMappings.find(revisionID);
            if (revisionAt == revisionMappings.end())
                malformed();
            const DataElement& revisionElement = element(revisionAt->second, revisionManifest);
            const StreamObject* header = revisionElement.body.empty() ? nullptr : &revisionElement.body.front();
            if (!header || header->type != revisionHeader)
                malformed();
            ByteCursor headerBytes = over(*header);
            Revision revision;
            revision.id = readPackedGUID(headerBytes);
            const ExtendedGUID base = readPackedGUID(headerBytes);
            if (revision.id != revisionID)
                malformed();
            for (const StreamObject& part : revisionElement.body) {
                ByteCursor partBytes = over(part);
                if (part.type == revisionRoot) {
                    const ExtendedGUID role = readPackedGUID(partBytes);
                    const ExtendedGUID object = readPackedGUID(partBytes);
                    revision.roots.emplace_back(role, object);
                } else if (part.type == groupReference) {
                    // The pointer goes into m_elements, which gains no elements after this step,
                    // so it stays valid for the life of the store.
                    revision.groups.push_back(&element(readPackedGUID(partBytes), objectGroup));
                }
            }
            // Inserting at the front turns the newest-first walk into oldest-first order: C, then
            // its base B, then A ends as A, B, C.
            cell.revisions.insert(cell.revisions.begin(), std::move(revision));
            revisionID = base;
        }
        m_cells.push_back(std::move(cell));
    }
}

} // namespace vf

namespace vf {

// A store that was constructed has this index, since resolve refuses a storage manifest without a
// data root.
const PackageStore::Cell& PackageStore::rootCell() const
{
    if (!m_rootCell)
        malformed();
    return m_cells[*m_rootCell];
}

namespace {

// One entry from a group's declarations, held until it is paired with its data. The size is
// present for an object stored inline and absent for one stored as a BLOB, and readObjects uses
// that to check that the two sides agree on kind.
struct Declared {
    ExtendedGUID id;
    std::uint64_t partition = 0;
    std::optional<std::uint64_t> size;
    std::uint64_t objectCount = 0;
    std::uint64_t cellCount = 0;
};

std::vector<ExtendedGUID> readGUIDArray(ByteCursor& cursor)
{
    const std::uint64_t count = readCompactNumber(cursor);
    // Each takes at least one byte.
    if (count > std::uint64_t(cursor.remaining()))
        malformed();
    std::vector<ExtendedGUID> ids;
    ids.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        ids.push_back(readPackedGUID(cursor));
    return ids;
}

std::vector<PackageStore::CellID> readCellArray(ByteCursor& cursor)
{
    const std::uint64_t count = readCompactNumber(cursor);
    // A cell id is two packed GUIDs of at least one byte each. Five bytes left can hold at most
    // two ids; dividing the remainder avoids the overflow that doubling the count could cause.
    if (count > std::uint64_t(cursor.remaining()) / 2)
        malformed();
    std::vector<PackageStore::CellID> ids;
    ids.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        ids.push_back(readCellID(cursor));
    return ids;
}

// The bytes a BLOB element holds: its data is a compact length and that many bytes. None when
// they are missing or run past the data, so that a damaged picture loses only its bytes.
std::optional<FileChunk> blobData(const PackageStore::DataElement& blob)
{
    for (const StreamObject& part : blob.body) {
        if (part.type != PackageStore::objectDataBlob)
            continue;
        ByteCursor own = over(part);
        try {
            const std::uint64_t length = readCompactNumber(own);
            if (length > std::uint64_t(own.remaining()))
                return std::nullopt;
            // The chunk is given as an offset into the store's bytes, taken after the length so
            // that it begins at the BLOB's first byte.
            return FileChunk {std::uint64_t(part.offset + own.offset), length};
        } catch (const ByteCursor::Truncated&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Object metadata only says how often each object is expected to change, which nothing here
// needs; each entry must still be one such number.
void checkMetadata(const StreamObject& declarations)
{
    for (const StreamObject& entry : declarations.children) {
        if (entry.type != PackageStore::objectMetadata || entry.compound)
            malformed();
        ByteCursor own = over(entry);
        readCompactNumber(own);
        // Bytes left after the number make the entry malformed.
        if (own.remaining() != 0)
            malformed();
    }
}

} // namespace

// Each call decodes the group afresh and adds to the running object count, so decoding the same
// group repeatedly uses up budget each time.
std::vector<PackageStore::Object> PackageStore::objects(const DataElement& group)
{
    try {
        return readObjects(group);
    } catch (const ByteCursor::Truncated&) {
        malformed();
    }
}

// Declarations and data are parallel lists matched by position. An object may be declared several
// times, once per partition, and those entries are merged by id into one result.
std::vector<PackageStore::Object> PackageStore::readObjects(const DataElement& group)
{
    std::vector<Declared> declared;
    const StreamObject* declarations = nullptr;
    const StreamObject* data = nullptr;
    for (const StreamObject& part : group.body) {
        if (part.type == groupDeclarations)
            declarations = &part;
        else if (part.type == groupData)
            data = &part;
        else if (part.type == metadataDeclarations)
            checkMetadata(part);
    }
    if (!declarations || !data)
        malformed();
    for (const StreamObject& one : declarations->children) {
        ByteCursor own = over(one);
        Declared made;
        if (one.type == objectDeclaration) {
            made.id = readPackedGUID(own);
            made.partition = readCompactNumber(own);
            made.size = readCompactNumber(own);
        } else if (one.type == objectBlobDeclaration) {
            made.id = readPackedGUID(own);
            readPackedGUID(own);
            made.partition = readCompactNumber(own);
        } else {
            continue;
        }
        made.objectCount = readCompactNumber(own);
        made.cellCount = readCompactNumber(own);
        declared.push_back(made);
    }
    std::vector<const StreamObject*> stored;
    for (const StreamObject& one : data->children) {
        if (one.type == objectData || one.type == blobReference)
            stored.push_back(&one);
    }
    // Pairing is by index below, so unequal counts would read past the shorter list or tie data to
    // the wrong id.
    if (stored.size() != declared.size())
        malformed();
    std::vector<Object> result;
    std::unordered_map<ExtendedGUID, std::size_t> at;
    for (std::size_t i = 0; i < declared.size(); ++i) {
        if (++m_objects > m_limits.objects)
            fail(OneStoreError::Case::tooLarge);
        const Declared& declaration = declared[i];
        const StreamObject& one = *stored[i];
        // A declaration and its data agree on kind and on their references.
        if ((one.type == objectData) != declaration.size.has_value())
            malformed();
        ByteCursor own = over(one);
        std::vector<ExtendedGUID> objects = readGUIDArray(own);
        std::vector<CellID> cells = readCellArray(own);
        if (objects.size() != declaration.objectCount || cells.size() != declaration.cellCount)
            malformed();
        // Finds or creates the result for this id, in the order ids first need one. With X
        // declared for partition 4 and then for partition 1, the first call adds it and the second
        // returns the same entry. The map holds indices because push_back may move the objects. An
        // id seen only in partitions not handled below gets no entry.
        const auto object = [&]() -> Object& {
            auto [slot, added] = at.try_emplace(declaration.id, result.size());
            if (added)
                result.push_back(Object{declaration.id, 0, {}, {}, {}, {}});
            return result[slot->second];
        };
        if (one.type == blobReference) {
            // A reference to a missing BLOB element is malformed, whereas a BLOB whose own data is
            // damaged just leaves fileData empty.
            const DataElement& blob = element(readPackedGUID(own), dataBlob);
            if (declaration.partition == fileDataPartition)
                object().fileData = blobData(blob);
            continue;
        }
        const std::uint64_t length = readCompactNumber(own);
        if (length != *declaration.size || length > std::uint64_t(own.remaining()))
            malformed();
        const FileChunk bytes {std::uint64_t(one.offset + own.offset), length};
        if (declaration.partition == jcidPartition) {
            // The cursor covers the declared bytes alone, so fewer than four of them raise
            // Truncated, which objects reports as malformed.
            ByteCursor jcid(own.data(qsizetype(length)));
            object().jcid = jcid.read<std::uint32_t>();
        } else if (declaration.partition == propertiesPartition) {
            Object& made = object();
            made.properties = bytes;
            made.objects = std::move(objects);
            made.cells = std::move(cells);
        }
    }
    return result;
}

} // namespace vf
