/*
 * Keeps a row's entry and its name's collation key in step: the key comes along with the entry or
 * is made on first request and cached.
 */
#include "Browser/FileNode.h"

namespace vf {
FileNode::FileNode(FileEntry entry)
    : entry(std::move(entry))
{
}

FileNode::FileNode(KeyedEntry keyed)
    : entry(std::move(keyed.entry))
    , m_nameKey(std::move(keyed.nameKey))
{
}

FileNode::FileNode(FileEntry&& entry, NameKey nameKey)
    : entry(std::move(entry))
    , m_nameKey(std::move(nameKey))
{
}

const NameKey& FileNode::nameKey() const
{
    if (m_nameKey.isNull())
        m_nameKey = NameKey::of(entry.displayName());
    return m_nameKey;
}

void FileNode::setEntry(FileEntry newer)
{
    // Compared before the entry is overwritten; an unchanged name keeps its key.
    if (newer.displayName() != entry.displayName())
        m_nameKey = NameKey();
    entry = std::move(newer);
}

void FileNode::update(KeyedEntry keyed)
{
    entry = std::move(keyed.entry);
    m_nameKey = std::move(keyed.nameKey);
}

} // namespace vf
