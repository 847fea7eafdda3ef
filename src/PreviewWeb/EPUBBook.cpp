/*
 * Opens an EPUB from its archive listing and gathers its reading order, titles, cover, metadata
 * and the names of its style and picture members. Control runs from the container document to the
 * package document, then through manifest, cover, navigation and spine, in that order because
 * later steps use earlier results. Members are read through one function that checks them against
 * the listing, and XML is parsed by BookXML. Faults in the container, manifest or spine refuse the
 * book, while an unreadable navigation document or probed page only costs titles or a cover mark.
 */
#include "PreviewWeb/EPUBBook.h"

#include "Archives/ArchiveReadError.h"
#include "Files/FileReadSource.h"
#include "Prefs/BookFormat.h"
#include "PreviewWeb/BookXML.h"
#include "Previews/PackagePath.h"
#include "Previews/PreviewError.h"
#include "Support/DisplayText.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

namespace vf {

namespace {

using namespace std::chrono_literals;
// One worker run per member; a book's small documents never come near it.
constexpr auto workerTimeout = 20s;

using Element = BookXML::Element;
using ElementPtr = BookXML::ElementPtr;

[[noreturn]] void refuse()
{
    throw PreviewError::unsupported();
}

std::vector<ArchiveRecord> workerList(const FileReadSource& source, const CancelToken& token)
{
    ArchiveReadListing listing = ArchiveReader::list(source, workerTimeout, token);
    if (const auto* stopped = std::get_if<ArchiveReadListing::Stopped>(&listing.end))
        throw ArchiveReadError(*stopped);
    // A listing cut at the worker's limits could hide the members the package names.
    if (std::holds_alternative<ArchiveReadListing::MoreEntries>(listing.end))
        throw ArchiveReadError(ArchiveReadError::Code::limit);
    // Returning a member of a local variable would copy it, so the move is written out.
    return std::move(listing.records);
}

QByteArray workerRead(const FileReadSource& source, const QStringList& member, const CancelToken& token)
{
    return ArchiveReader::read(source, member, workerTimeout, token);
}

// Looks up the qualified name as the document wrote it, so "epub:type" is found only where the
// document uses that very prefix.
std::optional<QString> attribute(const Element& element, const QString& name)
{
    const auto found = element.attributes().constFind(name);
    if (found == element.attributes().cend())
        return std::nullopt;
    return *found;
}

ElementPtr firstChild(const Element& element, QStringView name)
{
    for (const ElementPtr& child : element.children())
        if (child->name() == name)
            return child;
    return nullptr;
}

// Splits at whitespace without producing empty words: " nav  cover-image " gives "nav" and
// "cover-image".
QStringList words(const QString& text)
{
    QStringList result;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                result.append(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        result.append(word);
    return result;
}

// Needs a path of at least one part. {"OEBPS", "content.opf"} gives {"OEBPS"}, and a file at the
// top gives an empty list, which stands for the archive root.
QStringList folderOf(QStringList path)
{
    path.removeLast();
    return path;
}

// References outside the manifest are skipped one by one when they do not resolve.
std::optional<QStringList> resolvedOrNone(const QString& reference, const QStringList& base)
{
    try {
        return EPUBBook::path(reference, base);
    } catch (const PreviewError&) {
        return std::nullopt;
    }
}

// The manifest's items by id, with the ids also kept in document order because a QHash has none.
// Choices that take the first match, such as the fallback cover, go by that order.
struct Manifest {
    struct Item {
        QStringList path;
        QString mime;
        QStringList properties;
    };
    QHash<QString, Item> items;
    QStringList ordered;

    Manifest(const Element& manifest, const QStringList& folder)
    {
        for (const ElementPtr& child : manifest.children()) {
            if (child->name() != u"item")
                continue;
            const std::optional<QString> id = attribute(*child, QStringLiteral("id"));
            // The limit is tested before the item is added, so exactly manifestLimit items fit. A
            // repeated id refuses the book, since the spine and the cover refer to items by id
            // alone.
            if (!id || id->isEmpty() || items.contains(*id) || ordered.size() == EPUBBook::manifestLimit)
                refuse();
            const std::optional<QString> href = attribute(*child, QStringLiteral("href"));
            const std::optional<QString> mime = attribute(*child, QStringLiteral("media-type"));
            if (!href || !mime)
                refuse();
            // Unlike references elsewhere, an href that path() rejects is not skipped: the error
            // leaves the constructor and ends the opening.
            items.insert(*id, {EPUBBook::path(*href, folder), *mime,
                               words(attribute(*child, QStringLiteral("properties")).value_or(QString()))});
            ordered.append(*id);
        }
    }

    // Compares whole words, so "nav" does not match a property that merely begins with it.
    std::optional<QString> first(const QString& property) const
    {
        for (const QString& id : ordered)
            if (items[id].properties.contains(property))
                return id;
        return std::nullopt;
    }
};

// How members are reached while a book opens.
struct Members {
    // These are references, so what they name must outlive this object. In open(), records is the
    // result's own listing, which must not be replaced while the book is being read.
    const FileReadSource& source;
    const std::vector<ArchiveRecord>& records;
    const EPUBBook::Archive& archive;
    const CancelToken& token;

    QByteArray bytes(const QStringList& path, std::int64_t limit) const
    {
        return EPUBBook::bytes(source, records, path, limit, token, archive);
    }
    ElementPtr document(const QStringList& path) const
    {
        return BookXML::parse(bytes(path, EPUBBook::documentLimit), token);
    }
};

// What the reading order needs besides the spine.
struct Reading {
    const Members& members;
    const Manifest& manifest;
    // Keyed, like coverPages, by the member's path joined with "/", the same key readingOrder()
    // builds for a spine item.
    QHash<QString, QString> titles;
    QSet<QString> coverPages;
};

QStringList packagePath(const Members& members)
{
    const ElementPtr container = members.document({QStringLiteral("META-INF"), QStringLiteral("container.xml")});
    if (container->name() != u"container")
        refuse();
    for (const ElementPtr& rootfile : container->descendants(u"rootfile")) {
        // A missing attribute compares unequal to every string, so a rootfile without a media type
        // is skipped. The first match decides: without a full-path it refuses the book, and later
        // ones are not tried.
        if (attribute(*rootfile, QStringLiteral("media-type")) != u"application/oebps-package+xml")
            continue;
        const std::optional<QString> fullPath = attribute(*rootfile, QStringLiteral("full-path"));
        if (!fullPath)
            refuse();
        // The empty base makes the path relative to the archive root, not to META-INF where the
        // container lies.
        return EPUBBook::path(*fullPath, {});
    }
    refuse();
}

// The declared media type and the file extension must both fit, so "cover.jpg" declared as text is
// no picture, nor is an image type on a name without a dot.
bool isRasterPicture(const Manifest::Item& item)
{
    const QString& name = item.path.last();
    const qsizetype dot = name.lastIndexOf(u'.');
    return item.mime.startsWith(u"image/") && dot >= 0 && BookFormat::images().contains(name.mid(dot + 1).toLower());
}

// Tries three sources in turn: a picture with the cover-image property, the picture whose id the
// cover meta element gives, then the first picture in the manifest. All are limited to raster
// pictures, so a declared cover of another kind is passed over.
std::optional<QString> coverID(const Element& package, const Manifest& manifest)
{
    QStringList pictures;
    for (const QString& id : manifest.ordered)
        if (isRasterPicture(manifest.items[id]))
            pictures.append(id);
    if (pictures.isEmpty())
        return std::nullopt;
    for (const QString& id : pictures)
        if (manifest.items[id].properties.contains(u"cover-image"))
            return id;
    std::optional<QString> named;
    for (const ElementPtr& meta : package.descendants(u"meta")) {
        if (attribute(*meta, QStringLiteral("name")) == u"cover") {
            named = attribute(*meta, QStringLiteral("content"));
            // Only the first such element counts; if its content is missing or names no picture,
            // the first picture is used.
            break;
        }
    }
    if (named && pictures.contains(*named))
        return named;
    return pictures.first();
}

QSet<QString> guideCoverPages(const Element& package, const QStringList& folder)
{
    QSet<QString> pages;
    for (const ElementPtr& guide : package.children()) {
        if (guide->name() != u"guide")
            continue;
        for (const ElementPtr& reference : guide->children()) {
            const std::optional<QString> href = attribute(*reference, QStringLiteral("href"));
            if (reference->name() != u"reference" || attribute(*reference, QStringLiteral("type")) != u"cover" || !href)
                continue;
            if (const std::optional<QStringList> path = resolvedOrNone(*href, folder))
                pages.insert(path->join(u'/'));
        }
    }
    return pages;
}

QSet<QString> navigationCoverPages(const Element& navigation, const QStringList& folder)
{
    QSet<QString> pages;
    for (const ElementPtr& link : navigation.descendants(u"a")) {
        const std::optional<QString> href = attribute(*link, QStringLiteral("href"));
        // The attribute can hold several words, and one of them must be exactly "cover".
        if (!href || !words(attribute(*link, QStringLiteral("epub:type")).value_or(QString())).contains(u"cover"))
            continue;
        if (const std::optional<QStringList> path = resolvedOrNone(*href, folder))
            pages.insert(path->join(u'/'));
    }
    return pages;
}

QHash<QString, QString> contentsTitles(const Element& navigation, const Manifest::Item& item)
{
    std::vector<std::pair<QString, QString>> pairs;
    if (item.mime == u"application/x-dtbncx+xml") {
        for (const ElementPtr& point : navigation.descendants(u"navPoint")) {
            // Looks at direct children only, so a point lacking its own label or target does not
            // borrow those of a point nested in it.
            const ElementPtr content = firstChild(*point, u"content");
            const ElementPtr label = firstChild(*point, u"navLabel");
            const std::optional<QString> source = content ? attribute(*content, QStringLiteral("src")) : std::nullopt;
            if (source && label)
                pairs.emplace_back(*source, label->text());
        }
    } else {
        for (const ElementPtr& link : navigation.descendants(u"a"))
            if (const std::optional<QString> href = attribute(*link, QStringLiteral("href")))
                pairs.emplace_back(*href, link->text());
    }
    // References are relative to the navigation document's own folder, which can differ from the
    // package's.
    const QStringList folder = folderOf(item.path);
    QHash<QString, QString> titles;
    for (const auto& [reference, label] : pairs) {
        const std::optional<QStringList> path = resolvedOrNone(reference, folder);
        const QString title = label.trimmed();
        // The first label into a member wins; later ones name its sub-sections.
        if (path && !title.isEmpty() && !titles.contains(path->join(u'/')))
            titles.insert(path->join(u'/'), title);
    }
    return titles;
}

// Titles and cover pages from the navigation document, when it can be read; a book without one
// still opens, with numbered sections.
void readNavigation(Reading& book, const Element& spine)
{
    // An item marked "nav" is preferred, and the spine's toc id is used only when there is none.
    // If the chosen document cannot be read, the other is not tried.
    std::optional<QString> id = book.manifest.first(QStringLiteral("nav"));
    if (!id)
        id = attribute(spine, QStringLiteral("toc"));
    if (!id || !book.manifest.items.contains(*id))
        return;
    // On a const QHash, operator[] returns a copy; binding it to this reference keeps that copy
    // alive until the function ends.
    const Manifest::Item& item = book.manifest.items[*id];
    ElementPtr navigation;
    try {
        navigation = book.members.document(item.path);
    } catch (const Cancelled&) {
        // Passed on, so that cancelling ends the opening instead of yielding a book without
        // titles.
        throw;
    } catch (const Error&) {
        return;
    }
    // Adds to the pages already taken from the guide, which stay marked even if the navigation
    // does not name them.
    book.coverPages.unite(navigationCoverPages(*navigation, folderOf(item.path)));
    book.titles = contentsTitles(*navigation, item);
}

// A page that shows nothing but the cover picture.
bool isCoverPage(const QByteArray& page, const QStringList& path, const QStringList& cover)
{
    ElementPtr root;
    try {
        root = BookXML::parse(page);
    } catch (const PreviewError&) {
        return false;
    }
    const QList<ElementPtr> bodies = root->descendants(u"body");
    // The text includes that of all nested elements, so a single word anywhere in the body rules
    // the page out.
    if (bodies.isEmpty() || !bodies.first()->text().trimmed().isEmpty())
        return false;
    QList<ElementPtr> pictures = bodies.first()->descendants(u"img");
    // Covers are also drawn as an SVG image element, whose reference is in href or xlink:href
    // rather than src.
    pictures += bodies.first()->descendants(u"image");
    if (pictures.size() != 1)
        return false;
    const Element& picture = *pictures.first();
    std::optional<QString> reference = attribute(picture, QStringLiteral("src"));
    if (!reference)
        reference = attribute(picture, QStringLiteral("href"));
    if (!reference)
        reference = attribute(picture, QStringLiteral("xlink:href"));
    // A reference that does not resolve gives an empty optional, which never equals the cover's
    // path.
    return reference && resolvedOrNone(*reference, folderOf(path)) == cover;
}

bool probedCoverPage(const Reading& book, const QStringList& path, const QStringList& cover)
{
    try {
        // A page listed as larger than coverProbeLimit is refused before it is read, and so counts
        // as an ordinary page.
        return isCoverPage(book.members.bytes(path, EPUBBook::coverProbeLimit), path, cover);
    } catch (const Cancelled&) {
        throw;
    } catch (const Error&) {
        return false;
    }
}

std::vector<EPUBBook::Chapter> readingOrder(Reading& book, const Element& spine, const std::optional<QStringList>& cover)
{
    std::vector<EPUBBook::Chapter> chapters;
    for (const ElementPtr& itemref : spine.children()) {
        // Items marked linear="no" are left out before the limit is tested and take no section
        // number; one without the attribute is kept.
        if (itemref->name() != u"itemref" || attribute(*itemref, QStringLiteral("linear")) == u"no")
            continue;
        if (chapters.size() == std::size_t(EPUBBook::chapterLimit))
            refuse();
        const std::optional<QString> idref = attribute(*itemref, QStringLiteral("idref"));
        if (!idref || !book.manifest.items.contains(*idref))
            refuse();
        const Manifest::Item& item = book.manifest.items[*idref];
        if (item.mime != u"application/xhtml+xml" && item.mime != u"text/html")
            refuse();
        const QString key = item.path.join(u'/');
        // Only the first chapter is probed, and only if no title or cover mark is known for it, so
        // at most one page is read for this per book.
        if (chapters.empty() && !book.titles.contains(key) && !book.coverPages.contains(key) && cover
            && probedCoverPage(book, item.path, *cover))
            book.coverPages.insert(key);
        QString title = book.coverPages.contains(key)
            ? QCoreApplication::translate("EPUBBook", "Cover", "Book preview: the cover page.")
            : QCoreApplication::translate("EPUBBook", "Section %1",
                                          "Book preview: a reading section without a contents title.")
                  .arg(chapters.size() + 1);
        // A title from the contents replaces both "Cover" and the numbered name.
        title = book.titles.value(key, title);
        chapters.push_back({item.path, title});
    }
    return chapters;
}

QString metadataLine(const ElementPtr& metadata, QStringView name)
{
    if (!metadata)
        return {};
    QStringList parts;
    // Names are local, so a "dc:creator" element matches "creator". Two creators "A" and "B" are
    // joined as "A, B", and blank entries are dropped; without metadata the line is empty.
    for (const ElementPtr& child : metadata->children()) {
        const QString text = child->text().trimmed();
        if (child->name() == name && !text.isEmpty())
            parts.append(text);
    }
    return DisplayText::label(parts.join(QStringLiteral(", ")));
}

} // namespace

const EPUBBook::Archive& EPUBBook::Archive::worker()
{
    // Created once on first use and kept for the process, so the returned reference stays valid.
    static const Archive archive{workerList, workerRead};
    return archive;
}

EPUBBook EPUBBook::open(std::shared_ptr<const FileReadSource> source, std::optional<std::vector<ArchiveRecord>> records,
                        const CancelToken& token, const Archive& archive)
{
    token.throwIfCancelled();
    EPUBBook result;
    // A listing handed in by the caller saves a second pass over the archive. It must be in place
    // before members is built, which refers to it.
    result.records = records ? std::move(*records) : archive.list(*source, token);
    const Members members{*source, result.records, archive, token};
    const QStringList package = packagePath(members);
    const QStringList folder = folderOf(package);
    const ElementPtr root = members.document(package);
    const ElementPtr manifestElement = firstChild(*root, u"manifest");
    const ElementPtr spine = firstChild(*root, u"spine");
    if (root->name() != u"package" || !manifestElement || !spine)
        refuse();
    const Manifest manifest(*manifestElement, folder);
    Reading reading{members, manifest, {}, guideCoverPages(*root, folder)};
    // The cover has to be known before the reading order is built, as the probe of the first page
    // compares its picture with this path.
    if (const std::optional<QString> id = coverID(*root, manifest))
        result.cover = manifest.items[*id].path;
    readNavigation(reading, *spine);
    result.chapters = readingOrder(reading, *spine, result.cover);
    const ElementPtr metadata = firstChild(*root, u"metadata");
    result.title = metadataLine(metadata, u"title");
    result.authors = metadataLine(metadata, u"creator");
    result.publisher = metadataLine(metadata, u"publisher");
    result.language = metadataLine(metadata, u"language");
    for (const QString& id : manifest.ordered) {
        const Manifest::Item& item = manifest.items[id];
        if (item.mime == u"text/css" || item.mime.startsWith(u"image/"))
            result.assets.insert(item.path.join(u'/'));
    }
    result.source = std::move(source);
    return result;
}

QByteArray EPUBBook::bytes(const FileReadSource& source, const std::vector<ArchiveRecord>& records,
                           const QStringList& path, std::int64_t limit, const CancelToken& token,
                           const Archive& archive)
{
    token.throwIfCancelled();
    const QString key = path.join(u'/');
    // The first record of that name decides; a later one of the same name is never tried.
    const auto found = std::ranges::find_if(records, [&](const ArchiveRecord& r) { return r.path.join(u'/') == key; });
    // A size equal to the limit still passes. This check comes before the read, so a member listed
    // as too large is never fetched.
    if (found == records.end() || found->kind != 1 || found->size < 0 || found->size > limit)
        refuse();
    QByteArray body = archive.read(source, path, token);
    // The listing's size is the archive's claim; the body is what counts.
    if (body.size() > limit)
        refuse();
    return body;
}

QStringList EPUBBook::path(const QString& reference, const QStringList& base)
{
    // References starting with a slash are refused here; the others are left to PackagePath.
    if (reference.startsWith(u'/'))
        refuse();
    return PackagePath::resolve(reference, base);
}

} // namespace vf
