/*
 * Picks the member of a book archive that serves as its cover and decodes it to a thumbnail. The
 * archive is listed once, and that listing serves both to find the member and to check it before
 * reading. The file extension chooses the way: an EPUB is opened as a book and names its cover, a
 * comic gives its first picture by name. The file is verified again after decoding, before the
 * picture is returned.
 */
#include "PreviewWeb/BookCover.h"

#include "Files/FileReadSource.h"
#include "Platform/URL.h"
#include "Prefs/BookFormat.h"
#include "Previews/PreviewError.h"
#include "Previews/PreviewPicture.h"
#include "Support/Collation.h"

#include <algorithm>

namespace vf::BookFormat {

namespace {

QString extension(const QString& name)
{
    // Only the last dot counts: "Page.01.JPG" gives "jpg", and a name without a dot gives an empty
    // string.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

bool isCandidate(const ArchiveRecord& record)
{
    // The empty path has to be ruled out here, as last() below needs at least one part.
    if (record.kind != 1 || record.size < 1 || record.size > coverLimit || record.path.isEmpty())
        return false;
    // Resource forks and hidden files are no pages.
    if (std::ranges::any_of(record.path, [](const QString& part) {
            return part.startsWith(u'.') || part == u"__MACOSX";
        }))
        return false;
    return images().contains(extension(record.path.last()));
}

} // namespace

std::optional<QStringList> comicCover(const std::vector<ArchiveRecord>& records)
{
    const ArchiveRecord* first = nullptr;
    QString firstName;
    for (const ArchiveRecord& record : records) {
        if (!isCandidate(record))
            continue;
        QString name = record.path.join(u'/');
        // Strictly before: of equal names the one listed first stays.
        if (!first || Collation::localizedStandardCompare(name, firstName) < 0) {
            // Points into the caller's vector, which stays unchanged during the loop, so no record
            // is copied.
            first = &record;
            firstName = std::move(name);
        }
    }
    if (!first)
        return std::nullopt;
    return first->path;
}

QImage cover(std::shared_ptr<const FileReadSource> source, int pixels, const CancelToken& token,
             const EPUBBook::Archive& archive)
{
    std::vector<ArchiveRecord> records = archive.list(*source, token);
    const QString kind = QString::fromStdString(source->chosen()->url().pathExtension()).toLower();
    QStringList member;
    if (kind == u"epub") {
        // The book gets its own copy of the listing, because the original is needed again below to
        // read the cover.
        EPUBBook book = EPUBBook::open(source, records, token, archive);
        if (!book.cover)
            throw PreviewError::unsupported();
        member = std::move(*book.cover);
    } else if (comics().contains(kind)) {
        std::optional<QStringList> page = comicCover(records);
        if (!page)
            throw PreviewError::unsupported();
        member = std::move(*page);
    } else {
        throw PreviewError::unsupported();
    }
    const QByteArray bytes = EPUBBook::bytes(*source, records, member, coverLimit, token, archive);
    QImage image = PreviewPicture(bytes).thumbnail(pixels);
    token.throwIfCancelled();
    // The picture stands for the file only if that file is still the one listed.
    const FileDescriptor handle = source->open();
    source->verify(handle);
    return image;
}

QImage cover(const URL& url, int pixels, const CancelToken& token, const EPUBBook::Archive& archive)
{
    return cover(std::make_shared<const FileReadSource>(url, true), pixels, token, archive);
}

} // namespace vf::BookFormat
