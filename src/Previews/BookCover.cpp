/*
 * Finds the picture that stands for a book and returns its encoded bytes. For an EPUB, read() goes
 * from container.xml to the package document and from there to the cover item, reading one member
 * at each step; for other archives it lists the records and takes the first picture. The parsing
 * functions work on data in memory, so only read() touches the file.
 */
#include "Previews/BookCover.h"

#include "Archives/ArchiveReadError.h"
#include "Archives/ArchiveReader.h"
#include "Files/FileReadSource.h"
#include "Platform/Error.h"
#include "Support/Collation.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace vf::BookCover {

namespace {

using namespace std::chrono_literals;
// Passed to each archive call separately: the three reads of an EPUB have 20 seconds each.
constexpr auto timeout = 20s;

// Judges by the extension in any case: "01.JPG" is a picture, while ".jpg" is not, as its dot is
// at position 0.
bool isPicture(const QString& name)
{
    static const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && extensions.contains(name.mid(dot + 1).toLower());
}

// A reference inside the book, relative to the folder of `base`; none when it leaves the book.
std::optional<QStringList> resolved(const QString& reference, QStringList folder)
{
    // The fragment is cut off before decoding, so an encoded # stays part of the name:
    // "a%231.jpg#x" gives "a#1.jpg".
    const QString path = QUrl::fromPercentEncoding(reference.section(u'#', 0, 0).toUtf8());
    // A leading slash or a colon, as in a URL with a scheme, does not name a member relative to
    // the folder.
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u':'))
        return std::nullopt;
    // Walks the parts from the given folder: "../images/c.jpg" in OEBPS/text gives
    // OEBPS/images/c.jpg. A ".." with no folder left would leave the book and gives none.
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (folder.isEmpty())
                return std::nullopt;
            folder.removeLast();
            continue;
        }
        folder.append(part);
    }
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

} // namespace

// Takes the first rootfile element and stops there, so damage further on does not matter. A parse
// error before it ends the loop, as atEnd() is then true, and gives none.
std::optional<QStringList> packagePath(const QByteArray& container)
{
    QXmlStreamReader xml(container);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"rootfile")
            return resolved(xml.attributes().value(QStringLiteral("full-path")).toString(), {});
    }
    return std::nullopt;
}

// Collects the items and the metadata's cover id first and chooses afterwards, so it does not
// matter which comes first in the document. packagePath must not be empty, since its last part is
// removed to get the folder that the item's address is relative to.
std::optional<QStringList> coverPath(const QByteArray& package, const QStringList& packagePath)
{
    struct Item {
        QString id, href, type, properties;
    };
    std::vector<Item> items;
    QString coverID;
    QXmlStreamReader xml(package);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == u"item") {
            items.push_back({attributes.value(QStringLiteral("id")).toString(),
                             attributes.value(QStringLiteral("href")).toString(),
                             attributes.value(QStringLiteral("media-type")).toString(),
                             attributes.value(QStringLiteral("properties")).toString()});
        } else if (xml.name() == u"meta" && attributes.value(QStringLiteral("name")) == u"cover") {
            coverID = attributes.value(QStringLiteral("content")).toString();
        }
    }
    // A document that merely ends too early still yields the items read so far; other XML errors
    // give none.
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return std::nullopt;
    const auto isImage = [](const Item& item) { return item.type.startsWith(u"image/"); };
    auto chosen = std::ranges::find_if(items, [&](const Item& item) {
        // The attribute is a list separated by spaces, so whole words are compared:
        // "cover-image-small" does not match.
        return isImage(item) && item.properties.split(u' ', Qt::SkipEmptyParts).contains(u"cover-image");
    });
    if (chosen == items.end() && !coverID.isEmpty())
        chosen = std::ranges::find_if(items, [&](const Item& item) { return isImage(item) && item.id == coverID; });
    if (chosen == items.end())
        return std::nullopt;
    QStringList folder = packagePath;
    folder.removeLast();
    return resolved(chosen->href, folder);
}

// Keeps the smallest path seen so far instead of sorting the whole list. Full paths are compared,
// so pictures in ch2 come before those in ch10. Of equal paths the first in the archive stays.
std::optional<QStringList> firstPicture(const std::vector<ArchiveRecord>& records)
{
    const ArchiveRecord* first = nullptr;
    for (const ArchiveRecord& record : records) {
        // Resource forks and hidden files are no pages.
        if (record.kind != 1 || !isPicture(record.path.last())
            || std::ranges::any_of(record.path, [](const QString& part) {
                   return part.startsWith(u'.') || part == u"__MACOSX";
               }))
            continue;
        if (!first || Collation::localizedStandardCompare(record.path.join(u'/'), first->path.join(u'/')) < 0)
            first = &record;
    }
    if (!first)
        return std::nullopt;
    return first->path;
}

// The extension alone decides between the EPUB route and the picture route.
std::optional<QByteArray> read(const std::string& path, const CancelToken& token)
{
    try {
        const FileReadSource source(URL::fileURL(path));
        const bool isEPUB = QString::fromStdString(path).endsWith(QStringLiteral(".epub"), Qt::CaseInsensitive);
        std::optional<QStringList> member;
        if (isEPUB) {
            const std::optional<QStringList> package =
                packagePath(ArchiveReader::read(source, {QStringLiteral("META-INF"), QStringLiteral("container.xml")},
                                                timeout, token));
            if (package)
                member = coverPath(ArchiveReader::read(source, *package, timeout, token), *package);
        } else {
            member = firstPicture(ArchiveReader::list(source, timeout, token).records);
        }
        if (!member)
            return std::nullopt;
        return ArchiveReader::read(source, *member, timeout, token);
    } catch (const ArchiveReadError&) {
        // Archive and file errors mean "no cover" to the caller; other exceptions, cancellation
        // among them, pass through.
        return std::nullopt;
    } catch (const PosixError&) {
        return std::nullopt;
    }
}

} // namespace vf::BookCover
