#include "Browser/FileNode.h"

#include "Browser/Collation.h"

namespace vf {

FileNode::FileNode(KeyedEntry keyed)
    : entry(std::move(keyed.entry))
    , m_nameKey(std::move(keyed.nameKey))
    , m_keyedName(entry.displayName())
{
}

const QCollatorSortKey& FileNode::nameKey() const
{
    const QString& name = entry.displayName();
    // Shared text is the same text; otherwise compare before collating again.
    if (!m_nameKey || (m_keyedName.constData() != name.constData() && m_keyedName != name)) {
        m_nameKey = Collation::sortKey(name);
        m_keyedName = name;
    }
    return *m_nameKey;
}

void FileNode::update(KeyedEntry keyed)
{
    entry = std::move(keyed.entry);
    m_nameKey = std::move(keyed.nameKey);
    m_keyedName = entry.displayName();
}

} // namespace vf
