#pragma once

#include "OneNote/ByteCursor.h"
#include "Platform/Cancel.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vf {

// One stream object of a packaged file: its type, the bytes its header gives it and, for a
// compound one, the objects up to its end header.
struct StreamObject {
    std::uint32_t type = 0;
    bool compound = false;
    QByteArray data;
    std::vector<StreamObject> children;
    // Where `data` begins in the file.
    qsizetype offset = 0;

    // The first child of `type`, or null.
    const StreamObject* child(std::uint32_t type) const;
};

// A stream object header as stored: a start (16 or 32 bits) or an end (8 or 16 bits).
struct StreamHeader {
    enum class Kind { start, end };
    Kind kind = Kind::start;
    std::uint32_t type = 0;
    bool compound = false;
    std::uint64_t length = 0;
};

struct SerialNumber {
    StoredGUID guid;
    std::uint64_t value = 0;
    friend bool operator==(const SerialNumber&, const SerialNumber&) = default;
};

// The variable-width numbers and names of the packaging; each throws ByteCursor::Truncated on a
// short read and OneStoreError malformed on a form that does not exist.
std::uint64_t readCompactNumber(ByteCursor& cursor);
ExtendedGUID readPackedGUID(ByteCursor& cursor);
SerialNumber readSerialNumber(ByteCursor& cursor);
StreamHeader readStreamHeader(ByteCursor& cursor);

// The alternative packaging of a section or table of contents, read whole from a buffer: the
// header, every data element of its package (one stored in fragments put back together), and the
// cells (object spaces) that the storage manifest declares, each with its revisions and their
// object groups. Every length is checked against what remains, every reference against the
// elements present, and a revision chain that comes back to itself is refused; budgets bound the
// bytes, objects and nesting read.
class PackageStore {
public:
    struct Limits {
        std::uint64_t bytes = 256 * 1024 * 1024;
        int objects = 2'000'000;
        int depth = 16;
        int revisions = 1024;
    };

    static constexpr std::uint64_t kHeaderSize = 68;
    static constexpr StoredGUID format = *StoredGUID::braced(std::string_view("{638DE92F-A6D4-4BC1-9A36-B3FC2511A5B7}"));

    // Stream object types.
    enum Type : std::uint32_t {
        dataElement = 0x01,
        objectDataBlob = 0x02,
        objectBlobDeclaration = 0x05,
        revisionMappingType = 0x0D,
        rootDeclaration = 0x07,
        revisionRoot = 0x0A,
        manifestSchema = 0x0C,
        cellMappingType = 0x0E,
        manifestMappingType = 0x11,
        currentRevision = 0x0B,
        elementPackage = 0x15,
        objectData = 0x16,
        objectDeclaration = 0x18,
        groupReference = 0x19,
        revisionHeader = 0x1A,
        blobReference = 0x1C,
        groupDeclarations = 0x1D,
        groupData = 0x1E,
        fragmentData = 0x6A,
        objectMetadata = 0x78,
        metadataDeclarations = 0x79,
        packagingStart = 0x7A,
    };
    // Data element types.
    enum ElementType : std::uint64_t {
        storageIndex = 1,
        storageManifest = 2,
        cellManifest = 3,
        revisionManifest = 4,
        objectGroup = 5,
        elementFragment = 6,
        dataBlob = 10,
    };

    struct DataElement {
        std::uint64_t type = 0;
        std::vector<StreamObject> body;
    };

    struct CellID {
        ExtendedGUID context;
        ExtendedGUID space;
        friend bool operator==(const CellID&, const CellID&) = default;
    };

    struct Revision {
        ExtendedGUID id;
        // Root role (the GUID's n) to root object, as declared.
        std::vector<std::pair<ExtendedGUID, ExtendedGUID>> roots;
        std::vector<const DataElement*> groups;
    };

    struct Cell {
        CellID id;
        // The current revision last, each after the one it builds on.
        std::vector<Revision> revisions;
        // Where the cell's manifest names its current revision: what names the cell to readers.
        FileChunk at;
    };

    // One object as an object group declares it: its type (jcid), where its property set lies
    // in the file, and what the set's references name, in order.
    struct Object {
        ExtendedGUID id;
        std::uint32_t jcid = 0;
        FileChunk properties;
        std::vector<ExtendedGUID> objects;
        std::vector<CellID> cells;
        // For a file data object, where its bytes lie; none when its BLOB's data is damaged.
        std::optional<FileChunk> fileData;
    };

    // With n 2, the storage manifest's root that names the cell of the file's root object space.
    static constexpr StoredGUID dataRoot = *StoredGUID::braced(std::string_view("{84DEFAB9-AAA3-4A0D-A3A8-520C77AC7073}"));
    // The GUID of a revision's root roles; the role is its n.
    static constexpr StoredGUID revisionRole = *StoredGUID::braced(std::string_view("{4A3717F8-1C14-49E7-9526-81D942DE1741}"));
    // The partitions of an object's data that hold its property set and its jcid.
    static constexpr std::uint64_t propertiesPartition = 1;
    static constexpr std::uint64_t fileDataPartition = 2;
    static constexpr std::uint64_t jcidPartition = 4;

    // Throws Cancelled once `cancel` is, while the package is read.
    PackageStore(QByteArray bytes, Limits limits, CancelToken cancel = {});
    explicit PackageStore(QByteArray bytes);

    // Whether a header (at least kHeaderSize bytes) names this packaging.
    static bool isPackaged(const QByteArray& header);

    // What every offset of the store is into: the file's bytes, then those of each data element
    // that was stored in fragments, reassembled.
    const QByteArray& bytes() const noexcept { return m_bytes; }

    const std::unordered_map<ExtendedGUID, DataElement>& elements() const noexcept { return m_elements; }
    const ExtendedGUID& storageIndexID() const noexcept { return m_storageIndex; }
    // The cells the storage index maps, in its order, each resolved to its revisions.
    const std::vector<Cell>& cells() const noexcept { return m_cells; }
    // The cell of the root object space; its context is the one whose cells are the file's spaces.
    const Cell& rootCell() const;
    // The objects of one object group, in declared order; charged to the object budget. A short
    // structure is malformed, as when the package is read.
    std::vector<Object> objects(const DataElement& group);

private:
    // A piece of a data element stored in fragments: where it goes and where its bytes are.
    struct Piece {
        std::uint64_t start = 0;
        std::uint64_t length = 0;
        qsizetype at = 0;
    };
    struct Fragmented {
        std::uint64_t size = 0;
        std::vector<Piece> pieces;
    };

    StreamObject readObject(ByteCursor& cursor, const StreamHeader& header, int depth);
    void readPackage(ByteCursor& cursor);
    void addElement(const StreamObject& element);
    void addPiece(const DataElement& fragment);
    void reassemble();
    void resolve();
    const DataElement& element(const ExtendedGUID& id, std::uint64_t type) const;
    std::vector<Object> readObjects(const DataElement& group);

    Limits m_limits;
    CancelToken m_cancel;
    QByteArray m_bytes;
    int m_objects = 0;
    // By the id of the element they make up, in the order first met, and where each id is.
    std::vector<std::pair<ExtendedGUID, Fragmented>> m_fragmented;
    std::unordered_map<ExtendedGUID, std::size_t> m_fragmentedAt;
    ExtendedGUID m_storageIndex;
    std::unordered_map<ExtendedGUID, DataElement> m_elements;
    std::vector<Cell> m_cells;
    std::optional<std::size_t> m_rootCell;
};

} // namespace vf
