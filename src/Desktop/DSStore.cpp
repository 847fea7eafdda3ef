/*
 * Walks the tree inside a “.DS_Store” buffer and joins the folder and name strings found there
 * into put-back records. The way in is a chain in which each step supplies the next: header, block
 * address list, table of contents, master block, root node. From there `walk` visits nodes and
 * `record` decodes entries, passing the two wanted codes through a function pointer into maps that
 * `putBackRecords` joins at the end.
 */
#include "Desktop/DSStore.h"

#include "Platform/SmallFile.h"

#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>


namespace vf::DSStore {

namespace {

// Ceilings on counts the file states about itself. Too many blocks or table entries give no
// records at all; an overlong name or string ends its node.
constexpr std::uint64_t kMaxBlocks = 1u << 20;
constexpr std::uint64_t kMaxTableEntries = 1024;
constexpr std::uint64_t kMaxNameUnits = 1024;
constexpr std::uint64_t kMaxStringUnits = 4096;
constexpr std::uint64_t kMaxRecords = 100'000;
constexpr int kMaxDepth = 32;

struct Block {
    std::uint64_t start;
    std::uint64_t size;
};

// Offsets are 64-bit throughout: an offset plus a 32-bit length must not wrap.
class Parser {
public:
    using Body = void (*)(void* context, const QString& item, bool isFolder, const QString& value);

    // Borrows the bytes, which must outlive the parser. One parser serves one `records` call:
    // `m_visited` is not reset, so a second call would stop at the root node.
    explicit Parser(std::span<const std::uint8_t> data)
        : m_data(data)
        , m_budget(std::uint64_t(data.size()) * 2)
    {
    }

    void records(void* context, Body body)
    {
        m_context = context;
        m_body = body;
        if (m_data.size() < 16)
            return;
        if (u32(0) != 1u || std::memcmp(m_data.data() + 4, "Bud1", 4) != 0)
            return;
        // Offsets in the file count from byte 4, hence the added 4: a stored 4096 means byte 4100.
        // The size test above guarantees 16 bytes, so both reads can be dereferenced unchecked.
        const std::uint64_t root = std::uint64_t(*u32(8)) + 4;
        const std::uint64_t rootSize = *u32(12);
        if (root + rootSize > m_data.size())
            return;
        const auto tableAt = blockOffsets(root);
        if (!tableAt)
            return;
        const std::optional<std::uint32_t> master = tableOfContents(*tableAt);
        if (!master)
            return;
        const std::optional<Block> masterBlock = block(*master);
        if (!masterBlock)
            return;
        const std::optional<std::uint32_t> rootNode = u32(masterBlock->start);
        if (!rootNode)
            return;
        walk(*rootNode, 0);
    }

private:
    std::optional<std::uint32_t> u32(std::uint64_t offset) const
    {
        // Testing `offset` first keeps the subtraction from wrapping below zero. With 10 bytes,
        // offset 6 leaves 4 and is read, offset 7 leaves 3 and fails.
        if (offset > m_data.size() || m_data.size() - offset < 4)
            return std::nullopt;
        const std::uint8_t* p = m_data.data() + offset;
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    }

    // `units` big-endian UTF-16 code units at `offset`, ending before `end` and the data's end;
    // unpaired surrogates become U+FFFD.
    std::optional<QString> utf16(std::uint64_t offset, std::uint64_t units, std::uint64_t end) const
    {
        const std::uint64_t limit = std::min<std::uint64_t>(end, m_data.size());
        if (offset > limit || (limit - offset) / 2 < units)
            return std::nullopt;
        QString text;
        text.reserve(qsizetype(units));
        const std::uint8_t* p = m_data.data() + offset;
        for (std::uint64_t i = 0; i < units; ++i) {
            const char16_t unit = char16_t((p[2 * i] << 8) | p[2 * i + 1]);
            if (QChar::isHighSurrogate(unit) && i + 1 < units) {
                const char16_t next = char16_t((p[2 * i + 2] << 8) | p[2 * i + 3]);
                if (QChar::isLowSurrogate(next)) {
                    text.append(QChar(unit));
                    text.append(QChar(next));
                    ++i;
                    continue;
                }
            }
            text.append(QChar::isSurrogate(unit) ? QChar(QChar::ReplacementCharacter) : QChar(unit));
        }
        return text;
    }

    // Reads the block address list of the allocator's root block; gives where its table of
    // contents starts.
    std::optional<std::uint64_t> blockOffsets(std::uint64_t at)
    {
        const std::optional<std::uint32_t> count = u32(at);
        if (!count || *count > kMaxBlocks)
            return std::nullopt;
        const std::uint64_t list = at + 8;
        if (list > m_data.size() || (m_data.size() - list) / 4 < *count)
            return std::nullopt;
        m_addresses.resize(*count);
        for (std::uint32_t i = 0; i < *count; ++i)
            m_addresses[i] = *u32(list + 4 * std::uint64_t(i));
        // The list fills whole groups of 256 addresses, and the table starts after the padding: 3
        // addresses take 1024 bytes, 257 take 2048. The result may lie past the data;
        // `tableOfContents` finds that out through `u32`.
        const std::uint64_t area = (std::uint64_t(*count) * 4 + 1023) / 1024 * 1024;
        return list + area;
    }

    // The block number of the tree's master block ("DSDB"), if the table names one.
    std::optional<std::uint32_t> tableOfContents(std::uint64_t at) const
    {
        const std::optional<std::uint32_t> count = u32(at);
        if (!count || *count > kMaxTableEntries)
            return std::nullopt;
        std::optional<std::uint32_t> master;
        std::uint64_t offset = at + 4;
        // An entry is a length byte, the name and a block number, so “DSDB” takes 1 + 4 + 4 = 9
        // bytes. A cut-off entry ends the scan but keeps a master found earlier; the last of
        // several wins.
        for (std::uint32_t i = 0; i < *count; ++i) {
            if (offset >= m_data.size())
                break;
            const std::uint64_t length = m_data[offset];
            const std::uint64_t name = offset + 1;
            if (name + length > m_data.size())
                break;
            const std::optional<std::uint32_t> number = u32(name + length);
            if (!number)
                break;
            if (QString::fromUtf8(reinterpret_cast<const char*>(m_data.data() + name), qsizetype(length))
                == QLatin1String("DSDB"))
                master = *number;
            offset = name + length + 4;
        }
        return master;
    }

    // Needs `m_addresses` filled by `blockOffsets`. The low five bits of an address give the size
    // as a power of two, the rest the offset: 0x200B gives start 0x2004 and size 2048. A returned
    // block lies wholly inside the data.
    std::optional<Block> block(std::uint32_t number) const
    {
        if (number >= m_addresses.size())
            return std::nullopt;
        const std::uint32_t address = m_addresses[number];
        const Block found {std::uint64_t(address & ~std::uint32_t(31)) + 4, std::uint64_t(1) << (address & 31)};
        if (found.start > m_data.size() || m_data.size() - found.start < found.size)
            return std::nullopt;
        return found;
    }

    // Visits a subtree in order: in an inner node each record comes after its left child, and the
    // rightmost child comes last. A child that fails just returns, and its parent goes on with its
    // own record.
    void walk(std::uint32_t node, int depth)
    {
        for (;;) {
            if (depth >= kMaxDepth)
                return;
            // The set covers the whole tree, so a block that points back to an ancestor or has two
            // parents is entered once.
            if (!m_visited.insert(node).second)
                return;
            const std::optional<Block> found = block(node);
            if (!found)
                return;
            const std::optional<std::uint32_t> rightmost = u32(found->start);
            const std::optional<std::uint32_t> count = u32(found->start + 4);
            if (!rightmost || !count)
                return;
            const std::uint64_t end = found->start + found->size;
            std::uint64_t offset = found->start + 8;
            for (std::uint32_t i = 0; i < *count; ++i) {
                if (*rightmost != 0) {
                    const std::optional<std::uint32_t> child = u32(offset);
                    if (!child || offset + 4 > end)
                        return;
                    walk(*child, depth + 1);
                    offset += 4;
                }
                // Different block numbers can share an address, which `m_visited` cannot notice,
                // so decoded bytes are limited too: a 10,000-byte file stops once 20,000 are
                // reached. The totals are members, so parents stop here as well.
                if (m_recordCount >= kMaxRecords || m_recordBytes >= m_budget)
                    return;
                const std::optional<std::uint64_t> next = record(offset, end);
                if (!next)
                    return;
                ++m_recordCount;
                m_recordBytes += *next - offset;
                offset = *next;
            }
            if (*rightmost == 0)
                return;
            // The rightmost child is followed by looping instead of recursion, yet still counts as
            // one level deeper.
            ++depth;
            node = *rightmost;
        }
    }

    bool fourCharacters(std::uint64_t offset, std::uint64_t end, const char*& text) const
    {
        if (offset + 4 > end || offset + 4 > m_data.size())
            return false;
        text = reinterpret_cast<const char*>(m_data.data() + offset);
        return true;
    }

    // One record; the offset after it.
    std::optional<std::uint64_t> record(std::uint64_t at, std::uint64_t end)
    {
        const std::optional<std::uint32_t> units = u32(at);
        if (!units || *units > kMaxNameUnits)
            return std::nullopt;
        const std::optional<QString> name = utf16(at + 4, *units, end);
        if (!name)
            return std::nullopt;
        // For a record at 100 with a 5-unit name, the name starts at 104, the code at 114, the
        // type at 118 and the value at 122.
        const std::uint64_t codeAt = at + 4 + 2 * std::uint64_t(*units);
        const char* code = nullptr;
        const char* type = nullptr;
        if (!fourCharacters(codeAt, end, code) || !fourCharacters(codeAt + 4, end, type))
            return std::nullopt;
        const std::uint64_t value = codeAt + 8;
        const auto is = [type](const char* word) { return std::memcmp(type, word, 4) == 0; };
        std::uint64_t after = 0;
        // The type decides the value's length, which is needed to find the next record even when
        // the code is of no interest. An unknown type therefore ends the node.
        if (is("bool")) {
            after = value + 1;
        } else if (is("long") || is("shor") || is("type")) {
            after = value + 4;
        } else if (is("comp") || is("dutc")) {
            after = value + 8;
        } else if (is("blob") || is("book")) {
            const std::optional<std::uint32_t> length = u32(value);
            if (!length)
                return std::nullopt;
            after = value + 4 + *length;
        } else if (is("ustr")) {
            const std::optional<std::uint32_t> length = u32(value);
            if (!length || *length > kMaxStringUnits)
                return std::nullopt;
            after = value + 4 + 2 * std::uint64_t(*length);
            const bool folder = std::memcmp(code, "ptbL", 4) == 0;
            if (folder || std::memcmp(code, "ptbN", 4) == 0) {
                const std::optional<QString> text = utf16(value + 4, *length, end);
                if (!text)
                    return std::nullopt;
                m_body(m_context, *name, folder, *text);
            }
        } else {
            return std::nullopt;
        }
        if (after > end)
            return std::nullopt;
        return after;
    }

    std::span<const std::uint8_t> m_data;
    std::vector<std::uint32_t> m_addresses;
    std::unordered_set<std::uint32_t> m_visited;
    std::uint64_t m_recordCount = 0;
    std::uint64_t m_recordBytes = 0;
    std::uint64_t m_budget;
    void* m_context = nullptr;
    Body m_body = nullptr;
};

struct Found {
    std::map<QString, QString> folders;
    std::map<QString, QString> names;
};

} // namespace

Records putBackRecords(std::span<const std::uint8_t> data)
{
    if (data.size() > maxFileSize)
        return {};
    Found found;
    // The lambda captures nothing, as it must to convert to a function pointer; `found` travels as
    // the context. A later record for the same item overwrites the earlier one.
    Parser(data).records(&found, [](void* context, const QString& item, bool isFolder, const QString& value) {
        auto& into = isFolder ? static_cast<Found*>(context)->folders : static_cast<Found*>(context)->names;
        into[item] = value;
    });
    Records result;
    for (const auto& [item, folder] : found.folders) {
        // An item with just one half is left out, since a `PutBack` needs both.
        const auto name = found.names.find(item);
        if (name != found.names.end())
            result.emplace(item, PutBack {folder, name->second});
    }
    return result;
}

Records putBackRecords(const URL& url)
{
    const auto bytes = SmallFile::read(url.path(), std::int64_t(maxFileSize), SmallFile::Links::refuse);
    if (!bytes)
        return {};
    return putBackRecords(std::span(reinterpret_cast<const std::uint8_t*>(bytes->constData()), std::size_t(bytes->size())));
}

} // namespace vf::DSStore
