/*
 * Opens a revision-store file, held in a buffer or behind a descriptor, and splits its file node
 * lists into nodes. Opening tests for the packaged form first; failing that, it checks the header
 * and replays the transaction log into m_committed. That replay must come before a list is walked,
 * because walkList() takes from it how many nodes count. Lists are followed fragment by fragment:
 * read() checks a chunk's range and charges it to `spent`, and readNodes() cuts it into nodes.
 * What opening charges stays in `spent` until the owner resets it.
 */
#include "OneNote/OneStore.h"

#include "OneNote/PackageStore.h"

#include <QCoreApplication>
#include <QSet>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

[[noreturn]] void fail(OneStoreError::Case value)
{
    throw OneStoreError(value);
}

// Consumes 12 bytes, a 64-bit offset and then a 32-bit count, so two calls in a row read
// neighbouring chunks, as checkHeader() does.
FileChunk headerChunk(ByteCursor& cursor)
{
    FileChunk chunk;
    chunk.offset = cursor.read<std::uint64_t>();
    chunk.count = cursor.read<std::uint32_t>();
    return chunk;
}

// Marks the end of a fragment chain. Both halves are needed: an offset of all ones with another
// count is handled as a real chunk and fails the later checks.
bool isNilChunk(const FileChunk& chunk)
{
    return chunk.offset == ~std::uint64_t(0) && chunk.count == 0;
}

} // namespace

QString OneStoreError::message() const
{
    switch (value) {
    case Case::notOneNote:
        return QCoreApplication::translate("OneStoreError", "This file couldn’t be read.");
    case Case::unsupportedVersion:
        return QCoreApplication::translate("OneStoreError",
                                           "This section was saved by a version of OneNote this preview can’t read.");
    case Case::encrypted:
        return QCoreApplication::translate("OneStoreError", "This section is protected with a password.");
    case Case::malformed:
        return QCoreApplication::translate("OneStoreError", "This file couldn’t be read.");
    case Case::tooLarge:
        return QCoreApplication::translate("OneStoreError", "This section is too large to preview.");
    }
    // Reached only by a value outside the enum. The switch has no default label, so a compiler
    // that checks enum switches can point out a case without a message.
    return {};
}

OneStore::OneStore(QByteArray bytes, StoredGUID type, Limits limits)
    : m_limits(limits), m_type(type), m_bytes(std::move(bytes))
{
    m_size = std::uint64_t(std::get<QByteArray>(m_bytes).size());
    open();
}

OneStore::OneStore(QByteArray bytes, StoredGUID type) : OneStore(std::move(bytes), type, Limits())
{
}

OneStore::OneStore(int descriptor, StoredGUID type) : OneStore(descriptor, type, Limits())
{
}

OneStore::OneStore(int descriptor, StoredGUID type, Limits limits) : OneStore(descriptor, type, limits, CancelToken())
{
}

OneStore::OneStore(int descriptor, StoredGUID type, Limits limits, CancelToken cancel)
    : m_limits(limits), m_cancel(std::move(cancel)), m_type(type), m_bytes(descriptor)
{
    struct stat status {};
    // Later range checks rest on m_size and reads use pread, so pipes, directories and devices are
    // refused here.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
        fail(OneStoreError::Case::malformed);
    m_size = std::uint64_t(status.st_size);
    // readFrom() still needs the descriptor during the copy, so m_bytes switches to the buffer
    // only once that is full. From then on read() serves slices of it.
    if (m_type == StoredGUID::contents && m_size >= kHeaderSize && m_size <= kWholeReadSize) {
        QByteArray whole(qsizetype(m_size), Qt::Uninitialized);
        readFrom(0, whole.data(), m_size);
        m_bytes = std::move(whole);
    }
    open();
}

void OneStore::open()
{
    // Packages can be shorter than the store's header.
    if (m_size >= PackageStore::kHeaderSize) {
        QByteArray head(qsizetype(PackageStore::kHeaderSize), Qt::Uninitialized);
        readFrom(0, head.data(), PackageStore::kHeaderSize);
        if (PackageStore::isPackaged(head)) {
            checkPackage();
            return;
        }
    }
    if (m_size < kHeaderSize)
        fail(OneStoreError::Case::notOneNote);
    QByteArray header(qsizetype(kHeaderSize), Qt::Uninitialized);
    readFrom(0, header.data(), kHeaderSize);
    checkHeader(ByteCursor(std::move(header)));
}

// Reads fixed positions: the file type at 0, the store format at 48, the reader version at 76, the
// transaction count at 96, the log's chunk at 160 and, 12 bytes on, the root's at 172. The type is
// tested first, so a foreign file gives notOneNote and only a file of the right type can give
// unsupportedVersion.
void OneStore::checkHeader(ByteCursor header)
{
    if (readGUID(header) != m_type)
        fail(OneStoreError::Case::notOneNote);
    header.offset = 48;
    if (readGUID(header) != StoredGUID::revisionStore)
        fail(OneStoreError::Case::unsupportedVersion);
    header.offset = 76;
    const std::uint32_t expected = m_type == StoredGUID::contents ? kContentsReaderVersion : kSectionReaderVersion;
    if (header.read<std::uint32_t>() != expected)
        fail(OneStoreError::Case::unsupportedVersion);
    header.offset = 96;
    const std::uint32_t transactions = header.read<std::uint32_t>();
    // committedNodes() raises its counter before comparing, so a count of 0 would not match after
    // the first transaction and the walk would run on.
    if (transactions == 0)
        fail(OneStoreError::Case::malformed);
    header.offset = 160;
    const FileChunk log = headerChunk(header);
    m_root = headerChunk(header);
    try {
        committedNodes(log, transactions);
    } catch (const ByteCursor::Truncated&) {
        fail(OneStoreError::Case::malformed);
    }
}

// The other packaging is read whole and checked at once; its spaces, revisions and objects are
// then taken from it, and their property sets read from the same buffer as the store's chunks.
void OneStore::checkPackage()
{
    // The whole file is about to be held in memory, so its size is tested before the buffer is
    // allocated.
    if (m_size > m_limits.bytes)
        fail(OneStoreError::Case::tooLarge);
    QByteArray whole;
    if (const auto* memory = std::get_if<QByteArray>(&m_bytes)) {
        whole = *memory;
    } else {
        whole = QByteArray(qsizetype(m_size), Qt::Uninitialized);
        readFrom(0, whole.data(), m_size);
    }
    // readFrom() charges nothing, unlike read(), so the whole file is charged here.
    spent.bytes += m_size;
    PackageStore::Limits limits;
    // The package's limits come from the store's own: nodes bound its objects and dependencies
    // bound its revisions.
    limits.bytes = m_limits.bytes;
    limits.objects = m_limits.nodes;
    limits.revisions = m_limits.dependencies;
    m_package = std::make_shared<PackageStore>(std::move(whole), limits, m_cancel);
    // Reassembled elements lie after the file's bytes; their offsets are read like the file's.
    m_bytes = m_package->bytes();
    // Must follow m_bytes: read() checks ranges against m_size, and the file's own size would
    // refuse chunks in the reassembled part.
    m_size = std::uint64_t(m_package->bytes().size());
}

// Only the stated number of transactions counts: entries after the last are never read, and a
// transaction without its sentinel commits nothing.
void OneStore::committedNodes(FileChunk log, std::uint32_t transactions)
{
    constexpr std::uint64_t kLink = 12;
    QHash<std::uint32_t, std::uint32_t> pending;
    QSet<std::uint64_t> visited {log.offset};
    std::uint32_t finished = 0;
    if (log.count < kLink)
        fail(OneStoreError::Case::malformed);
    for (;;) {
        // The set of visited offsets doubles as the fragment count, since the log does not touch
        // spent.fragments. It starts with the first fragment in it.
        if (visited.size() > m_limits.fragments)
            fail(OneStoreError::Case::tooLarge);
        ByteCursor fragment(read(log));
        // Entries take 8 bytes each and the link to the next fragment takes the last 12. A
        // fragment of 1024 bytes holds (1024 - 12) / 8 = 126 entries, with 4 bytes unused before
        // the link.
        const std::uint64_t entries = (log.count - kLink) / 8;
        for (std::uint64_t i = 0; i < entries; ++i) {
            chargeNodes();
            const std::uint32_t source = fragment.read<std::uint32_t>();
            const std::uint32_t value = fragment.read<std::uint32_t>();
            if (source != kLogSentinel) {
                pending.insert(source, value);
                continue;
            }
            // Inserting replaces, so a later transaction's count for a list overrides an earlier
            // one.
            for (auto at = pending.cbegin(); at != pending.cend(); ++at)
                m_committed.insert(at.key(), at.value());
            pending.clear();
            if (++finished == transactions)
                return;
        }
        // The link is found from the fragment's end, because unused bytes may lie between the last
        // entry and it.
        fragment.offset = qsizetype(log.count - kLink);
        log = headerChunk(fragment);
        // A repeated offset would loop for ever. A nil link has a count of 0 and fails here too:
        // the log ended before the stated number of transactions was complete.
        if (visited.contains(log.offset) || log.count < kLink)
            fail(OneStoreError::Case::malformed);
        visited.insert(log.offset);
    }
}

// Compares with what is left instead of adding first, so a huge count cannot overflow, and a
// refused count charges nothing. With a limit of 2,000,000 and 1,999,990 spent, 10 passes and 11
// is tooLarge.
void OneStore::chargeNodes(std::int64_t count)
{
    m_cancel.throwIfCancelled();
    if (count < 0 || count > std::int64_t(m_limits.nodes) - spent.nodes)
        fail(OneStoreError::Case::tooLarge);
    spent.nodes += int(count);
}

void OneStore::chargeCopiedEntries(std::int64_t count)
{
    if (count < 0 || count > std::int64_t(m_limits.copiedEntries) - spent.copiedEntries)
        fail(OneStoreError::Case::tooLarge);
    spent.copiedEntries += int(count);
}

QByteArray OneStore::read(const FileChunk& chunk)
{
    // The offset is tested first so that the subtraction cannot wrap. In a file of 1000 bytes,
    // offset 900 with count 200 fails because only 100 bytes remain.
    if (!(chunk.offset <= m_size && chunk.count <= m_size - chunk.offset))
        fail(OneStoreError::Case::malformed);
    // `spent` is a public field, so a total beyond the limit counts as nothing left instead of
    // wrapping round.
    const std::uint64_t left = spent.bytes <= m_limits.bytes ? m_limits.bytes - spent.bytes : 0;
    if (chunk.count > m_limits.chunk || chunk.count > left)
        fail(OneStoreError::Case::tooLarge);
    spent.bytes += chunk.count;
    if (chunk.count == 0)
        return {};
    if (const auto* memory = std::get_if<QByteArray>(&m_bytes))
        return sharedSlice(*memory, qsizetype(chunk.offset), qsizetype(chunk.count));
    QByteArray result(qsizetype(chunk.count), Qt::Uninitialized);
    readFrom(chunk.offset, result.data(), chunk.count);
    return result;
}

// The range is inside the file: every caller checked it against m_size.
void OneStore::readFrom(std::uint64_t offset, char* into, std::uint64_t count) const
{
    if (const auto* memory = std::get_if<QByteArray>(&m_bytes)) {
        std::memcpy(into, memory->constData() + offset, count);
        return;
    }
    const int descriptor = std::get<int>(m_bytes);
    std::uint64_t filled = 0;
    // pread may deliver less than asked, so the loop goes on from what has arrived. A result of 0
    // means the file now ends before the size taken at opening. The descriptor's own file position
    // is not moved.
    while (filled < count) {
        const ssize_t got = ::pread(descriptor, into + filled, count - filled, off_t(offset + filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            fail(OneStoreError::Case::malformed);
        filled += std::uint64_t(got);
    }
}

std::vector<StoreFileNode> OneStore::nodes(const FileChunk& first)
{
    try {
        return walkList(first);
    } catch (const ByteCursor::Truncated&) {
        fail(OneStoreError::Case::malformed);
    }
}

std::vector<StoreFileNode> OneStore::walkList(const FileChunk& first)
{
    // The smallest fragment is a 16-byte head (magic, list id, sequence) and a 20-byte tail (next
    // chunk, footer). The minimum keeps `tail` at 16 or more, so the node area cannot have a
    // negative length.
    constexpr std::uint64_t kFragmentMinimum = 36;
    std::vector<StoreFileNode> result;
    QSet<std::uint64_t> visited {first.offset};
    std::uint32_t sequence = 0;
    std::uint32_t listId = 0;
    std::optional<std::size_t> limit;
    FileChunk chunk = first;
    if (chunk.count < kFragmentMinimum)
        fail(OneStoreError::Case::malformed);
    for (;;) {
        if (spent.fragments >= m_limits.fragments)
            fail(OneStoreError::Case::tooLarge);
        ++spent.fragments;
        ByteCursor fragment(read(chunk));
        const qsizetype tail = fragment.bytes.size() - 20;
        const std::uint64_t magic = fragment.read<std::uint64_t>();
        const std::uint32_t id = fragment.read<std::uint32_t>();
        const std::uint32_t fragmentSequence = fragment.read<std::uint32_t>();
        // A copy, so reading the tail leaves `fragment` at its first node.
        ByteCursor footer = fragment;
        footer.offset = tail;
        const FileChunk next = headerChunk(footer);
        if (magic != kFragmentMagic || footer.read<std::uint64_t>() != kFragmentFooter
            || fragmentSequence != sequence)
            fail(OneStoreError::Case::malformed);
        if (sequence == 0) {
            listId = id;
            // A list the log does not mention has no limit and runs to its nil link.
            if (const auto at = m_committed.constFind(id); at != m_committed.cend())
                limit = std::size_t(*at);
        } else if (id != listId) {
            fail(OneStoreError::Case::malformed);
        }
        readNodes(fragment, tail, result, limit);
        // Stops even when a next fragment is linked, since nodes past the committed count do not
        // belong to the list. A count of 0 gives an empty result after the first fragment.
        if (limit && result.size() == *limit)
            return result;
        if (isNilChunk(next)) {
            // The chain ended with fewer nodes than the log committed.
            if (limit)
                fail(OneStoreError::Case::malformed);
            return result;
        }
        if (visited.contains(next.offset) || next.count < kFragmentMinimum)
            fail(OneStoreError::Case::malformed);
        visited.insert(next.offset);
        ++sequence;
        chunk = next;
    }
}

void OneStore::readNodes(ByteCursor& cursor, qsizetype end, std::vector<StoreFileNode>& into,
                         std::optional<std::size_t> limit)
{
    while (end - cursor.offset >= 4) {
        if (limit && into.size() >= *limit)
            return;
        const std::uint32_t header = cursor.read<std::uint32_t>();
        // From the low end the header packs 10 bits of id, 13 of size, 2 and 2 of reference
        // formats and 4 of base type. 0x10806010 gives id 0x10, size 24, stpFormat 1, cbFormat 0
        // and baseType 2: after the 4-byte header and an 8-byte reference, 12 bytes of data
        // remain.
        const auto id = std::uint16_t(header & 0x3FF);
        const qsizetype size = (header >> 10) & 0x1FFF;
        const unsigned stpFormat = (header >> 23) & 3;
        const unsigned cbFormat = (header >> 25) & 3;
        const unsigned baseType = (header >> 27) & 0xF;
        if (id == 0)
            fail(OneStoreError::Case::malformed);
        // Ends this fragment's nodes only; walkList() still follows the link to the next fragment.
        if (id == kChunkTerminator)
            return;
        // The header is already consumed: its 4 bytes count towards Size.
        if (size < 4 || size - 4 > end - cursor.offset)
            fail(OneStoreError::Case::malformed);
        // The reference is read through a view; the data shares the fragment's buffer, so a node
        // costs no allocation and stays valid after the list is gone.
        const qsizetype start = cursor.offset;
        // Moving past the node first puts the cursor on the next header however much of the body
        // is parsed. The body is its own cursor, so a reference longer than the node raises
        // Truncated instead of reading into the next one.
        cursor.skip(size - 4);
        ByteCursor body(QByteArray::fromRawData(cursor.bytes.constData() + start, size - 4));
        StoreFileNode node;
        node.id = id;
        if (baseType == 1 || baseType == 2)
            node.reference = readReference(body, stpFormat, cbFormat);
        node.data = sharedSlice(cursor.bytes, start + body.offset, body.remaining());
        chargeNodes();
        into.push_back(std::move(node));
    }
}

// Formats 2 and 3 store units of 8 bytes, so a stored 0x10 means 128. The nil test must see the
// raw offset: 0xFFFF times 8 is 0x7FFF8, no longer all ones.
std::optional<FileChunk> readReference(ByteCursor& cursor, unsigned stpFormat, unsigned cbFormat)
{
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    bool allOnes = false;
    switch (stpFormat & 3) {
    case 0: offset = cursor.read<std::uint64_t>(); allOnes = offset == ~std::uint64_t(0); break;
    case 1: offset = cursor.read<std::uint32_t>(); allOnes = offset == 0xFFFFFFFF; break;
    case 2: offset = cursor.read<std::uint16_t>(); allOnes = offset == 0xFFFF; offset *= 8; break;
    default: offset = cursor.read<std::uint32_t>(); allOnes = offset == 0xFFFFFFFF; offset *= 8; break;
    }
    switch (cbFormat & 3) {
    case 0: count = cursor.read<std::uint32_t>(); break;
    case 1: count = cursor.read<std::uint64_t>(); break;
    case 2: count = std::uint64_t(cursor.read<std::uint8_t>()) * 8; break;
    default: count = std::uint64_t(cursor.read<std::uint16_t>()) * 8; break;
    }
    if (allOnes && count == 0)
        return std::nullopt;
    return FileChunk {offset, count};
}

} // namespace vf
