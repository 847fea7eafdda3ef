/*
 * Builds a FileEntry for each search hit from the path, flags, sizes and time the hit carries.
 * entry() converts one hit, and entries() runs it over a list through OwnThread, keeping the
 * order.
 */
#include "Index/IndexHitEntries.h"

#include "Model/ContentType.h"
#include "Support/FileTime.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>

namespace vf::IndexHitEntries {

FileEntry entry(const IndexHit& hit)
{
    const URL url = URL::fileURL(hit.path, hit.isDirectory);
    std::string name = url.lastPathComponent();
    const bool hidden = name.starts_with('.');
    const bool plainFolder = hit.isDirectory && !hit.isPackage;
    std::optional<std::int64_t> size;
    // Packages are directories too, so they also go without a size.
    if (!hit.isDirectory)
        size = hit.size;
    std::optional<QMimeType> type;
    QString kind;
    if (plainFolder) {
        type = ContentType::named(QStringLiteral("inode/directory")).optional();
        kind = QCoreApplication::translate("IndexHitEntries", "Folder", "Kind of item: a folder");
    } else {
        const ContentType found = url.pathExtension().empty() ? ContentType() : ContentType::forFileName(name);
        // A name without an extension, or one that yields just the default type, leaves type and
        // description empty for FileEntry::kind().
        if (found && !found.isDefault())
            type = found.optional();
        std::optional<QString> description;
        if (type)
            description = found.comment();
        kind = FileEntry::kind(QString::fromStdString(url.pathExtension()), hit.isDirectory, hit.isPackage, hit.size,
                               description, type);
    }
    // The name is moved only here, because the hidden test and the type lookup above still read
    // it.
    return FileEntry(url, std::move(name), hit.isDirectory, hit.isPackage, hidden, false, false, size,
                     fileTime(hit.mtime, 0), std::nullopt, std::nullopt, kind, type, std::nullopt, false, std::nullopt,
                     false, hit.allocatedSize);
}

QCoro::Task<std::vector<FileEntry>> entries(std::vector<IndexHit> hits, CancelToken token)
{
    // The token is tested just this once; work that has started converts the whole list.
    if (token.isCancelled() || hits.empty())
        co_return std::vector<FileEntry>();
    auto work = [hits = std::move(hits)] {
        std::vector<FileEntry> made;
        made.reserve(hits.size());
        for (const IndexHit& hit : hits)
            made.push_back(entry(hit));
        return made;
    };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf::IndexHitEntries
