#pragma once

#include "OneNote/ByteCursor.h"

#include <QByteArray>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vf::test {

// Little-endian bytes of the store's structures, built by chaining.
struct StoreBytes {
    QByteArray bytes;

    StoreBytes& u8(std::uint8_t value);
    StoreBytes& u16(std::uint16_t value);
    StoreBytes& u32(std::uint32_t value);
    StoreBytes& u64(std::uint64_t value);
    StoreBytes& guid(const StoredGUID& value);
    StoreBytes& extendedGUID(const ExtendedGUID& value);
    StoreBytes& units(std::u16string_view text);
    StoreBytes& raw(const QByteArray& value);
    StoreBytes& zeros(qsizetype count);
    // UInt64 offset, UInt32 count: the header's and the fragments' reference form.
    StoreBytes& chunk(const FileChunk& value);
    StoreBytes& nilChunk();

    operator QByteArray() const { return bytes; }
};

// A file node's reference: where it points and how it is stored (offset and count formats 0-3;
// formats 2 and 3 store offset / 8 and count / 8).
struct NodeReference {
    FileChunk chunk;
    bool nil = false;
    unsigned stpFormat = 0;
    unsigned cbFormat = 0;
};

// One file node as written. BaseType 2 refers to a list, 1 to data, 0 has no reference.
struct WriterNode {
    std::uint16_t id = 0;
    std::optional<NodeReference> reference {};
    QByteArray data {};
    unsigned baseType = 0;
    // Written in place of the true Size field (broken nodes).
    std::optional<std::uint32_t> size {};

    static WriterNode plain(std::uint16_t id, QByteArray data = {});
    static WriterNode toList(std::uint16_t id, const FileChunk& list, QByteArray data = {});
    static WriterNode toData(std::uint16_t id, const FileChunk& chunk, QByteArray data = {});
    static QByteArray encoded(const WriterNode& node);
};

// How a file node list is laid out and logged.
struct ListShape {
    // Nodes per fragment, in chain order; empty puts every node in one fragment.
    std::vector<int> fragments {};
    // Whether the transaction log commits a count for the list, and which (default: all its nodes).
    bool logged = true;
    std::optional<int> committed {};
    // Ends each fragment's node area with a ChunkTerminatorFND.
    bool terminator = false;
    // Zero bytes after each fragment's nodes (after the terminator, if any).
    int padding = 0;
    // The last fragment's next reference points back to the first.
    bool loop = false;
    // Written as the list id of every fragment after the first.
    std::optional<std::uint32_t> laterId {};
    // Added to every sequence number after the first fragment's.
    std::uint32_t sequenceShift = 0;
};

struct WrittenList {
    std::uint32_t id = 0;
    // In chain order; the first is the list's reference.
    std::vector<FileChunk> fragments;
    FileChunk first() const { return fragments.front(); }
};

// How the transaction log is laid out; knobs for broken logs.
struct LogShape {
    // Entries (sentinels included) per log fragment; 0 puts them all in one.
    int entriesPerFragment = 0;
    // The last fragment's next reference points back to the first.
    bool loop = false;
    // The last fragment's next reference is garbage instead of the nil reference.
    bool garbageNext = false;
    // Leaves out the sentinel of the last transaction.
    bool dropLastSentinel = false;
};

// Builds revision-store files for tests: a 1,024-byte header, then structures appended 8-byte
// aligned at absolute offsets, then the transaction log, written by finish(). A list's fragments
// are written last one first, so that each can name the next; list() commits the list's count
// to the current transaction. The header fields and the log's shape are public knobs.
class OneStoreWriter {
public:
    enum class Kind { section, contents };

    struct Header {
        StoredGUID fileType;
        StoredGUID fileFormat = StoredGUID::revisionStore;
        std::uint32_t oldestReader = 0;
        // Written instead of the number of sentinels in the log.
        std::optional<std::uint32_t> transactionsInLog {};
    };

    explicit OneStoreWriter(Kind kind = Kind::section);

    Header header;
    LogShape log;
    // (list id, committed count) entries of each transaction, in order.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> transactions {{}};

    std::uint64_t size() const { return std::uint64_t(m_file.size()); }
    const QByteArray& bytes() const { return m_file; }
    // Appends `bytes` at the next 8-aligned offset and gives its chunk.
    FileChunk append(const QByteArray& bytes);
    // Overwrites bytes already written (broken structures).
    void patch(std::uint64_t offset, const QByteArray& bytes);

    std::uint32_t newListId() { return m_nextListId++; }
    WrittenList list(const std::vector<WriterNode>& nodes, const ListShape& shape = {});
    WrittenList list(std::uint32_t id, const std::vector<WriterNode>& nodes, const ListShape& shape = {});
    // Adds one entry to the last transaction; startTransaction() opens the next.
    void commit(std::uint32_t listId, std::uint32_t count);
    void startTransaction() { transactions.emplace_back(); }

    // Writes the log and the header with `root` as the root list; gives the whole file.
    QByteArray finish(const FileChunk& root);
    QByteArray finish(const WrittenList& root) { return finish(root.first()); }

private:
    FileChunk writeFragment(std::uint32_t id, std::uint32_t sequence, const std::vector<WriterNode>& nodes,
                            std::size_t from, std::size_t count, const ListShape& shape,
                            const std::optional<FileChunk>& next);
    FileChunk writeLog();

    QByteArray m_file;
    std::uint32_t m_nextListId = 0x10;
};

} // namespace vf::test
