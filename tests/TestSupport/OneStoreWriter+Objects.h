#pragma once

// The object layer of writer-made stores: property sets, revision manifests, global ID tables,
// declarations and object spaces, over OneStoreWriter's lists and nodes.

#include "TestSupport/OneStoreWriter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vf::test {

// A made-up GUID per number, and an id with it.
StoredGUID madeGUID(std::uint64_t number);
inline ExtendedGUID madeID(std::uint64_t number, std::uint32_t n = 1) { return ExtendedGUID{madeGUID(number), n}; }

// A compact id: n in the low 8 bits, the table index above.
constexpr std::uint32_t compactID(std::uint32_t index, std::uint8_t n) { return index << 8 | n; }

// One property set: its reference streams, then its properties in order.
class PropertySetBytes {
public:
    enum Type : std::uint32_t {
        noData = 0x1, boolean = 0x2, oneByte = 0x3, twoBytes = 0x4, fourBytes = 0x5, eightBytes = 0x6,
        lengthAndData = 0x7, objectID = 0x8, objectIDs = 0x9, spaceID = 0xA, spaceIDs = 0xB, contextID = 0xC,
        contextIDs = 0xD, arrayOfSets = 0x10, nestedSet = 0x11
    };

    static constexpr std::uint32_t propertyID(std::uint32_t id, std::uint32_t type, bool value = false)
    {
        return (id & 0x3FFFFFF) | type << 26 | (value ? 0x80000000u : 0u);
    }

    std::vector<std::uint32_t> objects; // compact ids of the three streams
    std::vector<std::uint32_t> spaces;
    std::vector<std::uint32_t> contexts;
    bool spacesPresent = true; // false sets OsidStreamNotPresent

    // Appends a property with its data (empty for the types that have none).
    PropertySetBytes& add(std::uint32_t propertyID, const QByteArray& data = {});
    PropertySetBytes& integer(std::uint32_t id, std::uint32_t value);
    // Little-endian UTF-16 units under their byte length.
    PropertySetBytes& units(std::uint32_t id, std::u16string_view units);
    PropertySetBytes& text(std::uint32_t id, const QString& text);
    // An ObjectID property, or an array, taking the next entries of the objects stream.
    PropertySetBytes& object(std::uint32_t id, std::uint32_t compact);
    PropertySetBytes& objectArray(std::uint32_t id, const std::vector<std::uint32_t>& compacts);
    // An array of object space ids, taking the next entries of the spaces stream.
    PropertySetBytes& spaceArray(std::uint32_t id, const std::vector<std::uint32_t>& compacts);

    // The properties alone (cProperties, ids, data): also the body of a nested set.
    QByteArray body() const;
    // The whole chunk: the streams, then the body.
    QByteArray bytes() const;

private:
    std::vector<std::uint32_t> m_ids;
    QByteArray m_data;
};

// The body of a set with `depth` more sets nested below it.
QByteArray nestedSets(int depth);

// Nodes of a revision manifest list.
namespace ManifestNodes {
// Start6, or Start7 with a context, or Start4 (table of contents); then the end node.
WriterNode start(const ExtendedGUID& rid, const ExtendedGUID& dependency, std::uint32_t role = 1,
                 std::uint16_t odcs = 0, std::optional<ExtendedGUID> context = std::nullopt);
WriterNode start4(const ExtendedGUID& rid, const ExtendedGUID& dependency, std::uint32_t role = 1,
                  std::uint16_t odcs = 0);
WriterNode end();
WriterNode role(const ExtendedGUID& rid, std::uint32_t role, std::optional<ExtendedGUID> context = std::nullopt);
WriterNode tableStart(bool contents = false);
WriterNode tableEntry(std::uint32_t index, const StoredGUID& guid);
WriterNode tableMap(std::uint32_t from, std::uint32_t to);
WriterNode tableCopy(std::uint32_t from, std::uint32_t count, std::uint32_t to);
// 0x0A4 declaration of a property set object.
WriterNode declaration(const FileChunk& set, std::uint32_t compact, std::uint32_t jcid, std::uint16_t id = 0x0A4);
// 0x02D declaration of the table of contents (jci and odc in one UInt16).
WriterNode contentsDeclaration(const FileChunk& set, std::uint32_t compact, std::uint16_t jci, std::uint16_t odc = 0);
WriterNode objectRevision(const FileChunk& set, std::uint32_t compact);
WriterNode fileData(std::uint32_t compact, std::uint32_t jcid, std::u16string_view reference);
WriterNode root(const ExtendedGUID& object, std::uint32_t role);
WriterNode contentsRoot(std::uint32_t compact, std::uint32_t role);
WriterNode group(const FileChunk& list);
WriterNode encryptionKey();
} // namespace ManifestNodes

// One revision: start, body, end.
std::vector<WriterNode> manifest(const WriterNode& start, std::vector<WriterNode> body);

// Writes a revision manifest list and the object space manifest list over it; gives the latter.
FileChunk writeSpace(OneStoreWriter& writer, const ExtendedGUID& space, const std::vector<WriterNode>& revisions);
// Writes the root list (the root space, then every space) and finishes the file.
QByteArray finishStore(OneStoreWriter& writer, const ExtendedGUID& root,
                       const std::vector<std::pair<ExtendedGUID, FileChunk>>& spaces,
                       std::optional<FileChunk> fileDataList = std::nullopt);

} // namespace vf::test
