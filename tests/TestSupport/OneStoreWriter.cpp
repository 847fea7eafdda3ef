/*
 * Lays out a store file in memory, from little-endian fields up to lists, the transaction log and
 * the header. Structures are referred to by the chunk append() returns, so whatever a node points
 * at is written before it, and chained fragments are written from the last to the first; patch()
 * fills in what is known only later. list() also records the list in the current transaction
 * unless its shape says otherwise. finish() turns those records into the log and then fills in the
 * header, so it comes after all lists.
 */
#include "TestSupport/OneStoreWriter.h"

#include <stdexcept>

namespace vf::test {

namespace {

constexpr std::uint64_t kFragmentMagic = 0xA4567AB1F5F7F4C4;
constexpr std::uint64_t kFragmentFooter = 0x8BC215C38233BA4B;
constexpr qsizetype kHeaderSize = 1024;

// Offset formats 0 to 3 take 8, 4, 2 and 4 bytes, count formats 4, 8, 1 and 2. Formats 2 and 3
// need multiples of 8, and the casts keep only the low bits, so the format has to fit the value:
// in format 2, offset 1,024 is stored as 128 and count 40 as 5. A nil reference has an offset of
// all ones in its own width and a count of 0.
void writeReference(StoreBytes& out, const NodeReference& reference)
{
    const std::uint64_t offset = reference.stpFormat >= 2 ? reference.chunk.offset / 8 : reference.chunk.offset;
    const std::uint64_t count = reference.cbFormat >= 2 ? reference.chunk.count / 8 : reference.chunk.count;
    switch (reference.stpFormat) {
    case 0: out.u64(reference.nil ? ~std::uint64_t(0) : offset); break;
    case 2: out.u16(reference.nil ? 0xFFFF : std::uint16_t(offset)); break;
    default: out.u32(reference.nil ? 0xFFFFFFFF : std::uint32_t(offset)); break;
    }
    const std::uint64_t stored = reference.nil ? 0 : count;
    switch (reference.cbFormat) {
    case 0: out.u32(std::uint32_t(stored)); break;
    case 1: out.u64(stored); break;
    case 2: out.u8(std::uint8_t(stored)); break;
    default: out.u16(std::uint16_t(stored)); break;
    }
}

} // namespace

StoreBytes& StoreBytes::u8(std::uint8_t value)
{
    bytes.append(char(value));
    return *this;
}

StoreBytes& StoreBytes::u16(std::uint16_t value)
{
    return u8(std::uint8_t(value)).u8(std::uint8_t(value >> 8));
}

StoreBytes& StoreBytes::u32(std::uint32_t value)
{
    return u16(std::uint16_t(value)).u16(std::uint16_t(value >> 16));
}

StoreBytes& StoreBytes::u64(std::uint64_t value)
{
    return u32(std::uint32_t(value)).u32(std::uint32_t(value >> 32));
}

StoreBytes& StoreBytes::guid(const StoredGUID& value)
{
    return u64(value.low).u64(value.high);
}

StoreBytes& StoreBytes::extendedGUID(const ExtendedGUID& value)
{
    return guid(value.guid).u32(value.n);
}

StoreBytes& StoreBytes::units(std::u16string_view text)
{
    for (const char16_t unit : text)
        u16(std::uint16_t(unit));
    return *this;
}

StoreBytes& StoreBytes::raw(const QByteArray& value)
{
    bytes.append(value);
    return *this;
}

StoreBytes& StoreBytes::zeros(qsizetype count)
{
    bytes.append(count, '\0');
    return *this;
}

StoreBytes& StoreBytes::chunk(const FileChunk& value)
{
    return u64(value.offset).u32(std::uint32_t(value.count));
}

StoreBytes& StoreBytes::nilChunk()
{
    return u64(~std::uint64_t(0)).u32(0);
}

WriterNode WriterNode::plain(std::uint16_t id, QByteArray data)
{
    return WriterNode {id, std::nullopt, std::move(data), 0, std::nullopt};
}

WriterNode WriterNode::toList(std::uint16_t id, const FileChunk& list, QByteArray data)
{
    return WriterNode {id, NodeReference {list}, std::move(data), 2, std::nullopt};
}

WriterNode WriterNode::toData(std::uint16_t id, const FileChunk& chunk, QByteArray data)
{
    return WriterNode {id, NodeReference {chunk}, std::move(data), 1, std::nullopt};
}

QByteArray WriterNode::encoded(const WriterNode& node)
{
    StoreBytes body;
    if (node.reference)
        writeReference(body, *node.reference);
    body.raw(node.data);
    // The size covers the 4 header bytes, the reference and the data, and its field has 13 bits,
    // so a node must stay below 8,192 bytes. A plain 0x0FF node has size 4 and the header word
    // 0xFF | 4 << 10 = 0x10FF, written as FF 10 00 00.
    const std::uint32_t size = node.size.value_or(std::uint32_t(4 + body.bytes.size()));
    const unsigned stp = node.reference ? node.reference->stpFormat : 0;
    const unsigned cb = node.reference ? node.reference->cbFormat : 0;
    const std::uint32_t header = std::uint32_t(node.id & 0x3FF) | (size & 0x1FFF) << 10 | (stp & 3) << 23
        | (cb & 3) << 25 | (node.baseType & 0xF) << 27;
    return StoreBytes().u32(header).raw(body.bytes);
}

OneStoreWriter::OneStoreWriter(Kind kind) : m_file(kHeaderSize, '\0')
{
    header.fileType = kind == Kind::section ? StoredGUID::section : StoredGUID::contents;
    header.oldestReader = kind == Kind::section ? 0x2A : 0x1B;
}

FileChunk OneStoreWriter::append(const QByteArray& bytes)
{
    // Pads before the structure and not after it: a file of 1,027 bytes gets 5 zeros and the chunk
    // starts at 1,032, while an aligned file gets none. The chunk's count leaves the padding out.
    m_file.append((8 - m_file.size() % 8) % 8, '\0');
    const FileChunk chunk {std::uint64_t(m_file.size()), std::uint64_t(bytes.size())};
    m_file.append(bytes);
    return chunk;
}

void OneStoreWriter::patch(std::uint64_t offset, const QByteArray& bytes)
{
    // The first test keeps the unsigned subtraction in the second from wrapping below zero. A
    // patch never lengthens the file.
    if (offset > std::uint64_t(m_file.size()) || std::uint64_t(bytes.size()) > std::uint64_t(m_file.size()) - offset)
        throw std::out_of_range("patch outside the file");
    m_file.replace(qsizetype(offset), bytes.size(), bytes);
}

WrittenList OneStoreWriter::list(const std::vector<WriterNode>& nodes, const ListShape& shape)
{
    return list(newListId(), nodes, shape);
}

WrittenList OneStoreWriter::list(std::uint32_t id, const std::vector<WriterNode>& nodes, const ListShape& shape)
{
    std::vector<int> sizes = shape.fragments;
    if (sizes.empty())
        sizes.push_back(int(nodes.size()));
    // Sizes of 2, 1 and 3 give starts 0, 2 and 3 and a total of 6, which must equal the number of
    // nodes. The check comes before anything is written.
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    for (const int size : sizes) {
        starts.push_back(at);
        at += std::size_t(size);
    }
    if (at != nodes.size())
        throw std::invalid_argument("fragment sizes do not add up to the nodes");
    // Last fragment first, so that each earlier one can point at the one after it.
    WrittenList written {id, std::vector<FileChunk>(sizes.size())};
    std::optional<FileChunk> next;
    for (std::size_t i = sizes.size(); i-- > 0;) {
        const auto sequence = std::uint32_t(i) + (i > 0 ? shape.sequenceShift : 0);
        const std::uint32_t fragmentId = i > 0 && shape.laterId ? *shape.laterId : id;
        written.fragments[i] = writeFragment(fragmentId, sequence, nodes, starts[i], std::size_t(sizes[i]), shape, next);
        next = written.fragments[i];
    }
    if (shape.loop) {
        // The reference is the 12 bytes before the 8-byte footer, hence 20 from the end. It is
        // patched in because the first fragment's offset is not known while the last one is
        // written.
        const FileChunk& last = written.fragments.back();
        patch(last.offset + last.count - 20, StoreBytes().chunk(written.first()));
    }
    if (shape.logged)
        commit(id, std::uint32_t(shape.committed.value_or(int(nodes.size()))));
    return written;
}

FileChunk OneStoreWriter::writeFragment(std::uint32_t id, std::uint32_t sequence, const std::vector<WriterNode>& nodes,
                                        std::size_t from, std::size_t count, const ListShape& shape,
                                        const std::optional<FileChunk>& next)
{
    StoreBytes fragment;
    fragment.u64(kFragmentMagic).u32(id).u32(sequence);
    for (std::size_t i = from; i < from + count; ++i)
        fragment.raw(WriterNode::encoded(nodes[i]));
    // The terminator is not one of the nodes, so the count list() commits by default leaves it
    // out.
    if (shape.terminator)
        fragment.raw(WriterNode::encoded(WriterNode::plain(0x0FF)));
    fragment.zeros(shape.padding);
    if (next)
        fragment.chunk(*next);
    else
        fragment.nilChunk();
    fragment.u64(kFragmentFooter);
    return append(fragment);
}

void OneStoreWriter::commit(std::uint32_t listId, std::uint32_t count)
{
    // The vector is public and may have been emptied by a test, while back() needs an element.
    if (transactions.empty())
        transactions.emplace_back();
    transactions.back().emplace_back(listId, count);
}

FileChunk OneStoreWriter::writeLog()
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    // Each transaction's entries are followed by the sentinel (1, 0), even when it has no entries:
    // {(0x10, 3)} and {(0x11, 2)} give (0x10, 3), (1, 0), (0x11, 2), (1, 0).
    for (std::size_t t = 0; t < transactions.size(); ++t) {
        entries.insert(entries.end(), transactions[t].begin(), transactions[t].end());
        if (!(log.dropLastSentinel && t + 1 == transactions.size()))
            entries.emplace_back(1, 0);
    }
    const std::size_t per = log.entriesPerFragment > 0 ? std::size_t(log.entriesPerFragment)
                                                       : std::max<std::size_t>(entries.size(), 1);
    std::vector<std::size_t> starts;
    // Gives one fragment even without entries, so that front() and back() below have an element.
    for (std::size_t at = 0; at < entries.size() || starts.empty(); at += per)
        starts.push_back(at);
    std::vector<FileChunk> fragments(starts.size());
    std::optional<FileChunk> next;
    for (std::size_t i = starts.size(); i-- > 0;) {
        StoreBytes fragment;
        for (std::size_t e = starts[i]; e < std::min(entries.size(), starts[i] + per); ++e)
            fragment.u32(entries[e].first).u32(entries[e].second);
        if (next)
            fragment.chunk(*next);
        else if (log.garbageNext)
            fragment.u64(0xDEADBEEFDEADBEEF).u32(0xDEADBEEF);
        else
            fragment.nilChunk();
        fragments[i] = append(fragment);
        next = fragments[i];
    }
    if (log.loop) {
        const FileChunk& last = fragments.back();
        // A log fragment has no footer, so its reference is simply the last 12 bytes.
        patch(last.offset + last.count - 12, StoreBytes().chunk(fragments.front()));
    }
    return fragments.front();
}

QByteArray OneStoreWriter::finish(const FileChunk& root)
{
    // The log has to be in the file before the header can name it, and commits made after this
    // point are not in it.
    const FileChunk logChunk = writeLog();
    std::uint32_t finished = 0;
    // Counts the sentinels written: three transactions with the last sentinel dropped give 2.
    for (std::size_t t = 0; t < transactions.size(); ++t)
        finished += log.dropLastSentinel && t + 1 == transactions.size() ? 0 : 1;
    patch(0, StoreBytes().guid(header.fileType));
    patch(48, StoreBytes().guid(header.fileFormat));
    patch(76, StoreBytes().u32(header.oldestReader));
    patch(96, StoreBytes().u32(header.transactionsInLog.value_or(finished)));
    patch(160, StoreBytes().chunk(logChunk).chunk(root));
    return m_file;
}

} // namespace vf::test
