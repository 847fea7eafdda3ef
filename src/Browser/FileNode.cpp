#include "Browser/FileNode.h"

#include "Support/Collation.h"

namespace vf {
namespace {

// The key with no data, which QCollatorSortKey keeps to itself; it is never compared.
struct NoKey : QCollatorSortKey {
    NoKey() : QCollatorSortKey(nullptr) {}
    static bool isNone(const QCollatorSortKey& key) noexcept { return !(key.*(&NoKey::d)); }
};

} // namespace

FileNode::FileNode(FileEntry entry)
    : entry(std::move(entry))
    , m_nameKey(NoKey())
{
}

FileNode::FileNode(KeyedEntry keyed)
    : entry(std::move(keyed.entry))
    , m_nameKey(std::move(keyed.nameKey))
{
}

FileNode::FileNode(FileEntry&& entry, const QCollatorSortKey& nameKey)
    : entry(std::move(entry))
    , m_nameKey(nameKey)
{
}

const QCollatorSortKey& FileNode::nameKey() const
{
    if (NoKey::isNone(m_nameKey))
        m_nameKey = Collation::sortKey(entry.displayName());
    return m_nameKey;
}

void FileNode::setEntry(FileEntry newer)
{
    if (newer.displayName() != entry.displayName())
        m_nameKey = NoKey();
    entry = std::move(newer);
}

void FileNode::update(KeyedEntry keyed)
{
    entry = std::move(keyed.entry);
    m_nameKey = std::move(keyed.nameKey);
}

} // namespace vf
