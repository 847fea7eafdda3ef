/*
 * Answers questions about one tree node from its disk entry when it holds one, and from its
 * archive node otherwise. The accessors try entry() first, so member() is dereferenced only when
 * the variant must hold a Member. The sort and filter texts derived from the name are filled on
 * first use and dropped when fetched() swaps the entry.
 */
#include "Previewing/PreviewItem.h"

#include "Model/ContentType.h"
#include "Previewing/PreviewListing.h"
#include "Previews/ArchiveLister.h"
#include "Support/Collation.h"

#include <QFileInfo>

#include <chrono>

namespace vf {

PreviewItem::PreviewItem(Source source, const std::shared_ptr<PreviewItem>& parent)
    : source(std::move(source))
    , parent(parent)
{
}

QString PreviewItem::name() const
{
    if (const FileEntry* file = entry())
        return file->displayName();
    return member()->node->name;
}

bool PreviewItem::isFolder() const
{
    if (const FileEntry* file = entry())
        return file->isFolder() && !file->isSymlink();
    return member()->node->isDirectory;
}

std::optional<std::int64_t> PreviewItem::size() const
{
    if (const FileEntry* file = entry())
        return file->size();
    const ArchiveNode& node = *member()->node;
    if (node.isDirectory)
        return std::nullopt;
    return node.size;
}

std::optional<FileEntry::Date> PreviewItem::modified() const
{
    if (const FileEntry* file = entry())
        return file->modified();
    const std::optional<QDateTime>& date = member()->node->modified;
    // An invalid QDateTime has no usable millisecond count, so it is treated as no date.
    if (!date || !date->isValid())
        return std::nullopt;
    return FileEntry::Date(std::chrono::milliseconds(date->toMSecsSinceEpoch()));
}

QString PreviewItem::kind() const
{
    if (const FileEntry* file = entry())
        return file->kind();
    const ArchiveNode& node = *member()->node;
    const ContentType type = node.contentType();
    std::optional<QMimeType> mime;
    std::optional<QString> system;
    if (type) {
        mime = type.mimeType();
        system = type.comment();
    }
    // Only the last suffix counts: "notes.tar.gz" gives "gz". A directory called "a.b" gets none.
    const QString extension = node.isDirectory ? QString() : QFileInfo(node.name).suffix();
    return FileEntry::kind(extension, node.isDirectory, false, size(), system, mime);
}

void PreviewItem::fetched(const FileEntry& fresh)
{
    const FileEntry* file = entry();
    if (file && file->url() == fresh.url()) {
        source = fresh;
        // Both caches come from name(), which the fresh entry may change.
        m_nameKey.reset();
        m_filterName.reset();
    }
}

const std::string& PreviewItem::nameKey() const
{
    if (!m_nameKey)
        m_nameKey.emplace(Collation::sortKeyBytes(name()));
    return *m_nameKey;
}

const QString& PreviewItem::filterName() const
{
    if (!m_filterName)
        m_filterName = PreviewListing::folded(name());
    return *m_filterName;
}

std::optional<PreviewItem::List> PreviewItem::archiveChildren(const std::shared_ptr<PreviewItem>& self) const
{
    const Member* shown = member();
    if (!shown)
        return std::nullopt;
    List items;
    items.reserve(shown->node->children.size());
    for (const std::unique_ptr<ArchiveNode>& child : shown->node->children) {
        // Sharing the root keeps the raw child pointer valid. Under a parent with path {"docs"},
        // the child "a.txt" gets {"docs", "a.txt"}. Each call makes new items with new addresses,
        // so results of two calls are not interchangeable.
        Member next {shown->root, child.get(), shown->path};
        next.path.push_back(child->name);
        items.push_back(std::make_shared<PreviewItem>(std::move(next), self));
    }
    return items;
}

} // namespace vf
