#include "Browser/FileNode.h"

#include "Support/Collation.h"

namespace vf {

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
    if (!m_nameKey)
        m_nameKey = Collation::sortKey(entry.displayName());
    return *m_nameKey;
}

void FileNode::setEntry(FileEntry newer)
{
    if (newer.displayName() != entry.displayName())
        m_nameKey.reset();
    entry = std::move(newer);
}

void FileNode::update(KeyedEntry keyed)
{
    entry = std::move(keyed.entry);
    m_nameKey = std::move(keyed.nameKey);
}

} // namespace vf
