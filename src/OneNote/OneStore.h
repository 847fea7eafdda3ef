#pragma once

#include "OneNote/ByteCursor.h"
#include "OneNote/OneStorePropertySet.h"
#include "Platform/Cancel.h"
#include "Platform/Error.h"

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace vf {

class PackageStore;

// How a read of the store failed; compared by case.
class OneStoreError final : public Error {
public:
    enum class Case { notOneNote, unsupportedVersion, encrypted, malformed, tooLarge };
    explicit OneStoreError(Case value) : value(value) {}
    Case value;
    QString message() const override;
    friend bool operator==(const OneStoreError& a, const OneStoreError& b) { return a.value == b.value; }
};

// One file node of a list. `reference` is already scaled to bytes; none for the nil reference.
// `data` shares the buffer of the node's fragment (see sharedSlice).
struct StoreFileNode {
    std::uint16_t id = 0;
    std::optional<FileChunk> reference;
    QByteArray data;
};

// The container layer of one revision-store file (.one or .onetoc2): header checks, the
// transaction log's committed counts, chunks and file node lists. Every read is charged to
// fixed budgets, so a hostile file ends in tooLarge or malformed instead of hanging or
// exhausting memory. The store only reads; a descriptor it is given stays the caller's.
class OneStore {
public:
    struct Limits {
        std::uint64_t chunk = 16 * 1024 * 1024;
        std::uint64_t bytes = 256 * 1024 * 1024;
        int fragments = 100'000;
        int nodes = 2'000'000;
        int copiedEntries = 100'000;
        int dependencies = 1024;
        int nesting = 8;
        int arrayElements = 100'000;
    };

    // Running totals against `limits`; the readers above reset them before each walk.
    struct Spent {
        std::uint64_t bytes = 0;
        int fragments = 0;
        int nodes = 0;
        int copiedEntries = 0;
    };

    static constexpr std::uint64_t kFragmentMagic = 0xA4567AB1F5F7F4C4;
    static constexpr std::uint64_t kFragmentFooter = 0x8BC215C38233BA4B;
    static constexpr std::uint16_t kChunkTerminator = 0x0FF;
    static constexpr std::uint32_t kLogSentinel = 1;
    static constexpr std::uint32_t kSectionReaderVersion = 0x2A;
    static constexpr std::uint32_t kContentsReaderVersion = 0x1B;
    static constexpr std::uint64_t kHeaderSize = 1024;
    // A table of contents up to this size (any that is read) is read whole when opened and its
    // chunks are served from that buffer: a pread per entry's property set cost more than the
    // rest of the read. Budgets and range checks apply to every chunk as before; sections, read
    // on demand, keep one pread per chunk.
    static constexpr std::uint64_t kWholeReadSize = 1024 * 1024;

    // Over a buffer the store keeps. (Overloads stand for the default limits: a nested
    // struct's member initializers cannot serve a default argument inside its class.)
    OneStore(QByteArray bytes, StoredGUID type, Limits limits);
    OneStore(QByteArray bytes, StoredGUID type);
    // Over an open descriptor of a regular file, read with pread; the caller closes it. Reads
    // end with Cancelled once `cancel` is, opening included (see cancelWith).
    OneStore(int descriptor, StoredGUID type, Limits limits, CancelToken cancel);
    OneStore(int descriptor, StoredGUID type, Limits limits);
    explicit OneStore(int descriptor, StoredGUID type = StoredGUID::section);

    OneStore(OneStore&&) noexcept = default;
    OneStore& operator=(OneStore&&) noexcept = default;
    OneStore(const OneStore&) = delete;
    OneStore& operator=(const OneStore&) = delete;

    const Limits& limits() const noexcept { return m_limits; }
    const StoredGUID& type() const noexcept { return m_type; }
    // The file's size; for a packaged file, with its reassembled data elements after it.
    std::uint64_t size() const noexcept { return m_size; }
    const FileChunk& root() const noexcept { return m_root; }
    // List id -> the nodes the transaction log commits for it.
    const QHash<std::uint32_t, std::uint32_t>& committed() const noexcept { return m_committed; }

    // Charged by every reader of this store; reset before each independent walk.
    Spent spent;
    void resetSpent() noexcept { spent = {}; }
    // The token later reads honour; the default one is never cancelled.
    void cancelWith(CancelToken cancel) noexcept { m_cancel = std::move(cancel); }
    // Charges `count` nodes or copied table entries; tooLarge once past the limit. Nodes are
    // where a long read is cut short: Cancelled once the store's token is.
    void chargeNodes(std::int64_t count = 1);
    void chargeCopiedEntries(std::int64_t count);

    // The bytes of `chunk`, charged to the byte budget.
    QByteArray read(const FileChunk& chunk);
    // The committed nodes of the list that begins at `first`, in file order.
    std::vector<StoreFileNode> nodes(const FileChunk& first);

    // The object layer over the lists: the spaces of the file, an object space's live revision
    // (none when it declares none), and an object's property set.
    StoreLayout layout();
    std::optional<Revision> liveRevision(const FileChunk& space);
    PropertySet properties(const StoredObject& object);

private:
    void open();
    void checkHeader(ByteCursor header);
    void checkPackage();
    void committedNodes(FileChunk log, std::uint32_t transactions);
    void readFrom(std::uint64_t offset, char* into, std::uint64_t count) const;
    std::vector<StoreFileNode> walkList(const FileChunk& first);
    // Appends the nodes of one fragment's node area, up to `limit` nodes in all.
    void readNodes(ByteCursor& cursor, qsizetype end, std::vector<StoreFileNode>& into,
                   std::optional<std::size_t> limit);

    Limits m_limits;
    CancelToken m_cancel;
    StoredGUID m_type;
    std::variant<int, QByteArray> m_bytes;
    std::uint64_t m_size = 0;
    QHash<std::uint32_t, std::uint32_t> m_committed;
    FileChunk m_root;
    // Set when the file is in the other packaging; the layout and revisions come from it.
    std::shared_ptr<PackageStore> m_package;
    StoreLayout packagedLayout();
    std::optional<Revision> packagedRevision(const FileChunk& space);
    // The GUIDs the property sets of this store resolved, shared with the sets read.
    std::shared_ptr<StoreGUIDs> m_guids = std::make_shared<StoreGUIDs>();
};

// Reads a file node's reference in the given offset and count formats; none for the nil one.
std::optional<FileChunk> readReference(ByteCursor& cursor, unsigned stpFormat, unsigned cbFormat);

} // namespace vf
