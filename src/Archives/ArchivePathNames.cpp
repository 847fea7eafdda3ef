/*
 * Keeps archive paths as a tree of nodes, one per component under its parent, and refuses entries
 * that clash with earlier ones. add() walks a path from the root, hashes each component with its
 * parent's index and looks it up in an open-addressing table of node indices. Names are matched by
 * composed form, while the original spelling is kept to detect two spellings of one name.
 */
#include "Archives/ArchivePathNames.h"

#include "Archives/ArchiveReadError.h"

#include <QHashSeed>

#include <algorithm>
#include <bit>
#include <cstring>

namespace vf {

namespace {

std::uint64_t fold(std::uint64_t a, std::uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return std::uint64_t(product) ^ std::uint64_t(product >> 64);
}

// Seeded per process like Qt's own tables, so an archive cannot be made to collide on purpose.
std::uint64_t hashOf(int parent, std::string_view key)
{
    static const std::uint64_t seed = QHashSeed::globalSeed() ^ 0x243f6a8885a308d3ULL;
    // Mixing in the length tells apart keys that differ only in trailing zero bytes, since the
    // tail below is padded with zeros.
    std::uint64_t h = fold(seed ^ std::uint64_t(std::uint32_t(parent)), 0x9e3779b97f4a7c15ULL ^ key.size());
    std::size_t at = 0;
    for (; at + 8 <= key.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.data() + at, 8);
        h = fold(h ^ word, 0xa0761d6478bd642fULL);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, key.data() + at, key.size() - at);
    return fold(fold(h ^ tail, 0xe7037ed1a0b428dbULL), 0x8ebc6af09c88c6e3ULL);
}

bool isAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

ArchivePathNames::ArchivePathNames(std::size_t expected)
{
    expected = std::min<std::size_t>(expected, nodeLimit);
    m_nodes.reserve(expected);
    // Twice the expected count leaves room to add that many nodes without growing: 100 gives 256
    // slots and a shift of 56, so the top 8 hash bits pick the slot.
    const std::size_t slots = std::bit_ceil(std::max<std::size_t>(2 * expected, 16));
    m_slots.assign(slots, -1);
    m_shift = 64 - std::countr_zero(slots);
}

// Returns the node's index, or the complement of the free slot where it belongs, so slot 5 comes
// back as -6. The loop ends only because the table always keeps free slots.
int ArchivePathNames::find(std::uint64_t hash, int parent, std::string_view key) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hash >> m_shift;; slot = (slot + 1) & mask) {
        const int node = m_slots[slot];
        if (node < 0)
            return ~int(slot);
        const Node& n = m_nodes[std::size_t(node)];
        if (n.hash == hash && n.parent == parent && bytes(n.keyAt, n.keyLength) == key)
            return node;
    }
}

void ArchivePathNames::grow()
{
    m_slots.assign(m_slots.size() * 2, -1);
    --m_shift;
    const std::size_t mask = m_slots.size() - 1;
    // Stored hashes are enough to place the nodes again, and no keys are compared because the
    // nodes are already distinct.
    for (std::size_t node = 0; node < m_nodes.size(); ++node) {
        std::size_t slot = m_nodes[node].hash >> m_shift;
        while (m_slots[slot] >= 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = int(node);
    }
}

// Returns the decoded name of each component. If it throws, the components added before the
// failing one stay in the table.
QStringList ArchivePathNames::add(std::span<const std::string_view> path, std::uint8_t kind)
{
    QStringList names;
    names.reserve(qsizetype(path.size()));
    int parent = -1;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const bool last = i == path.size() - 1;
        const std::uint8_t expected = last ? kind : 2;
        const std::string_view spelling = path[i];
        // An ASCII name is its own composed form; only others are decoded and composed.
        QString name;
        QByteArray composed;
        std::string_view key = spelling;
        if (!isAscii(spelling)) {
            name = QString::fromUtf8(spelling.data(), qsizetype(spelling.size()));
            const QString normal = name.normalized(QString::NormalizationForm_C);
            if (normal != name) {
                // key views these bytes, so composed has to live until they are copied into
                // m_bytes.
                composed = normal.toUtf8();
                key = std::string_view(composed.constData(), std::size_t(composed.size()));
            }
        }
        const std::uint64_t hash = hashOf(parent, key);
        const int found = find(hash, parent, key);
        if (found >= 0) {
            Node& node = m_nodes[std::size_t(found)];
            // A parent may be implied by "a/b" first and listed as "a" later, but only once and
            // with type 2. A second listing, another type or another spelling of the same composed
            // name throws.
            if (bytes(node.spellingAt, node.spellingLength) != spelling || node.type != expected || (last && node.listed))
                throw ArchiveReadError(ArchiveReadError::Code::unsafe);
            node.listed = node.listed || last;
            names.append(node.name);
            parent = found;
            continue;
        }
        if (count() >= nodeLimit)
            throw ArchiveReadError(ArchiveReadError::Code::limit);
        if (name.isNull())
            name = QString::fromLatin1(spelling.data(), qsizetype(spelling.size()));
        const auto at = std::uint32_t(m_bytes.size());
        m_bytes.append(spelling);
        // An unchanged key shares the spelling's bytes. Nodes hold offsets, which stay valid when
        // m_bytes reallocates.
        const auto keyAt = key.data() == spelling.data() ? at : std::uint32_t(m_bytes.size());
        if (keyAt != at)
            m_bytes.append(key);
        m_nodes.push_back({hash, parent, keyAt, at, std::uint16_t(key.size()), std::uint16_t(spelling.size()), expected,
                           last, name});
        names.append(name);
        // The slot from find() holds only until the table grows, so it is filled first. Growth
        // starts at the ninth node for 16 slots, keeping the table at most half full.
        m_slots[std::size_t(~found)] = count() - 1;
        if (2 * m_nodes.size() > m_slots.size())
            grow();
        parent = count() - 1;
    }
    return names;
}

} // namespace vf
