/*
 * Shows a provisional icon at once and swaps in the item's own when it has been read. icon() notes
 * in m_shownKinds which type it showed for a path and hands the path to m_reads. readPaths() does
 * the blocking work and returns only kinds, theme names and images, since pixmaps belong to the
 * main thread. keep() turns those into icons, stores them by path and posts the paths whose icon
 * differs from the one shown. currentIcons() runs the same read on its own thread and leaves the
 * path cache alone.
 */
#include "Icons/IconCache.h"

#include "Icons/DesktopEntryIcon.h"
#include "Icons/Symbols.h"
#include "Platform/FileDescriptor.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SmallFile.h"
#include "Model/ContentType.h"
#include "Platform/URL.h"
#include "Support/MountPoints.h"
#include "Support/OwnThread.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStandardPaths>
#include <QVariant>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {

namespace {

// Entries go into the path cache at the default cost of 1, so this is a number of icons; beyond it
// QCache drops the least recently used, and such a path is read again when next shown.
constexpr int kMostPaths = 4000;
constexpr int kFingerprintSide = 32;
constexpr int kDrawnSide = 256;
// The size a symbol is configured at; symbols are square, so only the ratio to it matters.
constexpr double kSymbolPoints = 180;
// Bytes the content sniffing of a file looks at.
constexpr qint64 kSniffBytes = 16 * 1024;
// Largest image file a desktop entry may name as its icon.
constexpr off_t kLargestEntryImageFile = 16 * 1024 * 1024;

const QColor kIndigo(88, 86, 214);
const QColor kGreen(52, 199, 89);
const QColor kOrange(255, 149, 0);
const QColor kGrey(142, 142, 147);

QColor badgeColor(ContainerIconMark mark)
{
    switch (mark) {
    case ContainerIconMark::running:
        return kGreen;
    case ContainerIconMark::changing:
        return kOrange;
    case ContainerIconMark::stopped:
        return kGrey;
    }
    // Only a value outside the enumeration gets here.
    return kGrey;
}

QString nameText(const std::string& path)
{
    return displayString(URL::fileURL(path).lastPathComponent());
}

// Theme icon names for a content type, most specific first.
QStringList themeNames(const QMimeType& type)
{
    // Order is preference: themeIcon() takes the first name the theme has, and removeDuplicates()
    // keeps the first occurrence. An invalid type skips both blocks and leaves just the two
    // generic names.
    QStringList names;
    if (type.name() == QLatin1String("inode/directory"))
        names << QStringLiteral("folder");
    if (type.isValid()) {
        names << type.iconName();
        if (!type.genericIconName().isEmpty())
            names << type.genericIconName();
    }
    names << QStringLiteral("application-x-generic") << QStringLiteral("text-x-generic");
    names.removeDuplicates();
    return names;
}

QIcon themeIcon(const QStringList& names)
{
    for (const QString& name : names) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    // A null icon when the theme has none of the names; pixels() answers none for it.
    return {};
}

// The type a file's name gives it.
QMimeType typeOfName(const std::string& path)
{
    const ContentType type = ContentType::forFileName(URL::fileURL(path).lastPathComponent());
    return type ? type.mimeType() : QMimeType();
}

// The type of the file: by its kind of node, by its name, and only for a file whose name says
// nothing, on a local file system, by its first bytes. None when it cannot be looked at.
std::optional<QMimeType> contentType(const std::string& path)
{
    static const QMimeDatabase database;
    struct stat st {};
    // stat() follows links, so a link is typed by its target, and a dangling one gives none.
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return database.mimeTypeForName(QStringLiteral("inode/directory"));
    if (S_ISFIFO(st.st_mode))
        return database.mimeTypeForName(QStringLiteral("inode/fifo"));
    if (S_ISSOCK(st.st_mode))
        return database.mimeTypeForName(QStringLiteral("inode/socket"));
    if (S_ISCHR(st.st_mode))
        return database.mimeTypeForName(QStringLiteral("inode/chardevice"));
    if (S_ISBLK(st.st_mode))
        return database.mimeTypeForName(QStringLiteral("inode/blockdevice"));
    // The database prefers a name's type to what the bytes say, so reading them would change
    // nothing; and on a network mount it would download the start of every file shown.
    const QMimeType byName = typeOfName(path);
    if (!byName.isDefault() || !S_ISREG(st.st_mode) || !MountPoints::isLocal(path))
        return byName;
    // Opened by its bytes, so a name that is not UTF-8 is still read.
    auto start = SmallFile::prefix(path, kSniffBytes, SmallFile::Links::follow);
    if (!start)
        return byName;
    const QByteArray head = std::move(start->bytes);
    return database.mimeTypeForFileNameAndData(nameText(path), head);
}

// The type the item's name gives it, as long as the item is there.
std::optional<QMimeType> typeByName(const std::string& path)
{
    // lstat() looks at the link itself, so a dangling link still gets the type of its name, unlike
    // in contentType().
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return typeOfName(path);
}

QImage entryImage(const QString& file)
{
    // The entry may name anything: only a regular file of sensible size is read, and it is opened
    // without blocking so a FIFO cannot hang the batch.
    auto opened = SmallFile::open(QFile::encodeName(file).toStdString(), kLargestEntryImageFile, SmallFile::Links::follow);
    if (!opened)
        return {};
    QFile source;
    if (!source.open(opened->fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    // QFile closes the descriptor from here on, so the first owner must let go or it would be
    // closed twice. This comes after the successful open: if open() fails, `opened` still closes
    // it.
    opened->fd.release();
    QImageReader reader(&source);
    const QSize size = reader.size();
    if (!size.isValid())
        return {};
    // Larger images are reduced as they are read, keeping their proportions: 1024 × 512 becomes
    // 256 × 128. Smaller ones keep their size.
    if (size.width() > kDrawnSide || size.height() > kDrawnSide)
        reader.setScaledSize(size.scaled(kDrawnSide, kDrawnSide, Qt::KeepAspectRatio));
    return reader.read();
}

// The system's icon of a file: a desktop entry's own icon, else its content type's icon.
IconCache::MadeElsewhere systemIcon(const std::string& path)
{
    // Runs off the main thread, so it returns a QImage and names instead of a QIcon.
    IconCache::MadeElsewhere made;
    const std::optional<QMimeType> type = contentType(path);
    std::optional<QString> own;
    if (type && type->name() == QLatin1String("inode/directory"))
        own = DesktopEntryIcon::read(path + "/.directory");
    else if (type && type->inherits(QStringLiteral("application/x-desktop")))
        own = DesktopEntryIcon::read(path);
    // An absolute path is loaded as an image, anything else is taken as a theme icon name and put
    // before the type's names. With "Icon=folder-music" in a folder's ".directory", the list
    // starts "folder-music", "folder".
    if (own && own->startsWith(QLatin1Char('/')))
        made.image = entryImage(*own);
    else if (own)
        made.names << *own;
    // Added even when an image was named: if that image could not be read, image() falls back to
    // these. A type that could not be determined leaves the generic names.
    made.names << themeNames(type.value_or(QMimeType()));
    return made;
}

IconCache::Results readPaths(std::vector<std::string> paths)
{
    IconCache::Results results;
    for (auto& path : paths) {
        const QString extension = displayString(URL::fileURL(path).pathExtension()).toLower();
        // Known documents are settled by extension and name type alone, without a look at their
        // contents. One with a custom icon, or for which kind() finds nothing, goes on to
        // systemIcon() like any other file.
        if (KnownDocument::kinds().contains(extension)) {
            const std::optional<QMimeType> type = typeByName(path);
            const auto typeOf = [&type] { return type; };
            std::optional<KnownDocument::Kind> kind = KnownDocument::kind(extension, typeOf);
            if (kind && !IconCache::hasCustomIcon(path)) {
                results.insert_or_assign(std::move(path), IconCache::Found(std::move(*kind)));
                continue;
            }
        }
        IconCache::MadeElsewhere made = systemIcon(path);
        results.insert_or_assign(std::move(path), IconCache::Found(std::move(made)));
    }
    return results;
}

// The 256 × 256 drawing of a symbol in one colour, over a base icon or alone.
void paintDrawing(QPainter& painter, const QRectF& r, const QString& symbol, const QColor& color, double fraction,
                  const std::optional<QIcon>& base)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (base)
        painter.drawPixmap(r.toRect(), base->pixmap(r.size().toSize(), 1.0));
    // The symbol's side comes to `fraction` of the shorter side of the rectangle: at 256 with
    // 0.38, k is about 0.54 and the side 180 × k = 97.28.
    const double k = fraction * std::min(r.height() / kSymbolPoints, r.width() / kSymbolPoints);
    const QSizeF size(kSymbolPoints * k, kSymbolPoints * k);
    std::optional<QImage> drawn = Symbols::image(symbol, size.toSize());
    if (!drawn)
        return;
    {
        // SourceIn keeps the symbol's alpha and replaces its colour. The block ends this painter
        // before the image is drawn below.
        QPainter tint(&*drawn);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(drawn->rect(), color);
    }
    const double x = r.center().x() - size.width() / 2;
    // Over a base the symbol's lower edge sits a fifth of the height above the bottom: at 256 with
    // a side of 97.28, y is 256 - 51.2 - 97.28 = 107.52. Alone it is centred.
    const double y = base ? r.bottom() - 0.2 * r.height() - size.height() : r.center().y() - size.height() / 2;
    painter.drawImage(QRectF(QPointF(x, y), size), *drawn);
}

QIcon drawing(const QString& symbol, const QColor& color, double fraction, const std::optional<QIcon>& base)
{
    QIcon icon;
    // Each size is drawn afresh from the symbol, so a small icon is not a shrunken large one.
    for (int side : {32, 64, 128, kDrawnSide}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter has to be finished before the image is turned into a pixmap, hence the
            // inner block.
            QPainter painter(&image);
            paintDrawing(painter, QRectF(0, 0, side, side), symbol, color, fraction, base);
        }
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

IconCache::IconCache(NotificationCenter& notifications, Read read, BatchedReads<Found>::DiskKey diskKey, QObject* parent)
    : QObject(parent)
    , m_byPath(kMostPaths)
    , m_notifications(notifications)
    , m_reads(std::move(read),
              [self = QPointer<IconCache>(this)](Results results) {
                  // The reads can finish after the cache is gone; the guarded pointer then drops
                  // their results.
                  if (self)
                      self->keep(std::move(results));
              },
              std::move(diskKey))
{
    Symbols::useInstalledTheme();
}

QMimeType IconCache::kind(const std::string& path, bool folder) const
{
    static const QMimeDatabase database;
    if (folder) {
        // Linux has no folder types (bundles, packages) to find by extension.
        return database.mimeTypeForName(QStringLiteral("inode/directory"));
    }
    return typeOfName(path);
}

QIcon IconCache::icon(const std::string& path, bool folder, bool link, std::optional<QMimeType> type)
{
    assertMainThread();
    // The cache owns the object and may evict it on a later insert, so a copy is returned and the
    // pointer is not kept.
    if (const QIcon* kept = m_byPath.object(QByteArray::fromStdString(path)))
        return *kept;
    static const QMimeDatabase database;
    QMimeType shown;
    if (link)
        shown = database.mimeTypeForName(QStringLiteral("inode/symlink"));
    else if (type && type->isValid())
        shown = *type;
    else
        shown = kind(path, folder);
    // Must hold exactly the type whose icon is returned below, because keep() compares the read
    // icon with that one. A repeated call before the read arrives replaces it with the latest type
    // shown.
    m_shownKinds.insert_or_assign(path, shown);
    m_reads.request(path);
    return icon(shown);
}

QIcon IconCache::icon(const QMimeType& type)
{
    assertMainThread();
    if (auto found = m_byType.constFind(type.name()); found != m_byType.constEnd())
        return *found;
    QIcon made;
    const auto known = KnownDocument::kinds().constFind(type.preferredSuffix().toLower());
    // Only a dynamic type with a known suffix gets the drawn document icon; other types go to the
    // theme. An empty suffix is ruled out first, so it cannot match an entry.
    if (!type.preferredSuffix().isEmpty() && known != KnownDocument::kinds().constEnd()
        && KnownDocument::isDynamic(type))
        made = documentIcon(*known);
    else
        made = themeIcon(themeNames(type));
    // A null icon is stored too, so a type the theme lacks is not looked up again.
    m_byType.insert(type.name(), made);
    return made;
}

QIcon IconCache::documentIcon(const KnownDocument::Kind& kind)
{
    assertMainThread();
    // The symbol alone is a sufficient key because colour, fraction and base are the same for
    // every kind; kinds with the same symbol share one drawing.
    if (auto found = m_drawn.constFind(kind.symbol); found != m_drawn.constEnd())
        return *found;
    static const QMimeDatabase database;
    const std::optional<QIcon> base = icon(database.mimeTypeForName(QStringLiteral("application/octet-stream")));
    QIcon drawn = drawing(kind.symbol, kIndigo, 0.38, base);
    m_drawn.insert(kind.symbol, drawn);
    return drawn;
}

QIcon IconCache::markedIcon(const QString& symbol, ContainerIconMark mark)
{
    assertMainThread();
    // The mark belongs in the key because running and changing can use the same symbol and differ
    // only in colour: "shippingbox.fill|running" is green, "shippingbox.fill|changing" orange.
    const QString key = symbol + QLatin1Char('|') + caseName(mark);
    if (auto found = m_markedIcons.constFind(key); found != m_markedIcons.constEnd())
        return *found;
    QIcon drawn = drawing(symbol, badgeColor(mark), 0.82, std::nullopt);
    m_markedIcons.insert(key, drawn);
    return drawn;
}

IconCache::Results IconCache::read(std::vector<std::string> paths)
{
    return readPaths(std::move(paths));
}

IconCache::Results IconCache::current(std::vector<std::string> paths)
{
    // Fingerprints are taken on the main thread, where theme icons can be drawn, so the two
    // reads are the same here.
    return readPaths(std::move(paths));
}

bool IconCache::hasCustomIcon(const std::string& path)
{
    unsigned char info[32] = {};
    const ssize_t n = ::lgetxattr(path.c_str(), "user.com.apple.FinderInfo", info, sizeof info);
    // Exactly 32 bytes must have been read before the flag is tested. A missing or shorter
    // attribute does not match, and a longer one fails with -1, so all of these count as no custom
    // icon.
    return n == static_cast<ssize_t>(sizeof info) && (info[8] & 0x04) != 0;
}

std::optional<QByteArray> IconCache::pixels(const QIcon& icon)
{
    if (icon.isNull())
        return std::nullopt;
    const QPixmap pixmap = icon.pixmap(QSize(kFingerprintSide, kFingerprintSide), 1.0);
    if (pixmap.isNull())
        return std::nullopt;
    // A fixed format and size make the bytes of two icons comparable one to one.
    QImage bitmap(kFingerprintSide, kFingerprintSide, QImage::Format_RGBA8888_Premultiplied);
    bitmap.fill(Qt::transparent);
    {
        QPainter painter(&bitmap);
        // QIcon may return a pixmap smaller than asked for; drawing into the full square stretches
        // it to 32 × 32.
        painter.drawPixmap(QRect(0, 0, kFingerprintSide, kFingerprintSide), pixmap);
    }
    QByteArray bytes;
    bytes.reserve(kFingerprintSide * kFingerprintSide * 4);
    // Copied row by row, 32 × 4 = 128 bytes each, so the result does not depend on how the image
    // pads its lines.
    for (int y = 0; y < kFingerprintSide; ++y)
        bytes.append(reinterpret_cast<const char*>(bitmap.constScanLine(y)), kFingerprintSide * 4);
    return bytes;
}

QIcon IconCache::image(const MadeElsewhere& made) const
{
    if (!made.image.isNull())
        return QIcon(QPixmap::fromImage(made.image));
    return themeIcon(made.names);
}

QIcon IconCache::imageOf(const Found& found)
{
    if (const auto* kind = std::get_if<KnownDocument::Kind>(&found))
        return documentIcon(*kind);
    return image(std::get<MadeElsewhere>(found));
}

// Each result is matched with the type icon its path was shown with. A read icon that looks the
// same is replaced by the type icon itself, so that the path does not count as changed and the
// pixmap is shared.
void IconCache::keep(Results results)
{
    PathSet changed;
    for (auto& [path, found] : results) {
        const auto shown = m_shownKinds.find(path);
        // Only paths icon() is waiting on have an entry; it is used up by the first result, so a
        // further one for the same path is ignored.
        if (shown == m_shownKinds.end())
            continue;
        const QMimeType shownType = shown->second;
        m_shownKinds.erase(shown);
        const QIcon typeIcon = icon(shownType);
        QIcon chosen;
        if (const auto* kind = std::get_if<KnownDocument::Kind>(&found)) {
            chosen = documentIcon(*kind);
        } else {
            const QIcon made = image(std::get<MadeElsewhere>(found));
            std::optional<QByteArray> own = pixels(made);
            // Fingerprints of type icons are kept by type name, so a batch of many files of one
            // type draws that icon for comparison just once.
            auto typePixels = m_kindPixels.constFind(shownType.name());
            if (typePixels == m_kindPixels.constEnd()) {
                if (auto computed = pixels(typeIcon))
                    typePixels = m_kindPixels.insert(shownType.name(), *computed);
            }
            // If either icon has no pixels they do not count as equal, and the read one is taken.
            const bool same = own && typePixels != m_kindPixels.constEnd() && *own == *typePixels;
            chosen = same ? typeIcon : made;
        }
        // Stored even when it equals the type icon, which spares the path another read. The cache
        // takes ownership of the new object.
        m_byPath.insert(QByteArray::fromStdString(path), new QIcon(chosen));
        // Copies of a QIcon share their cache key, so the type icon chosen above compares equal
        // here, as does a document icon that was already shown from m_drawn.
        if (chosen.cacheKey() != typeIcon.cacheKey())
            changed.insert(path);
    }
    if (!changed.empty())
        m_notifications.post(QLatin1String(iconsLoaded), this, {{QStringLiteral("paths"), QVariant::fromValue(changed)}});
}

QCoro::Task<std::optional<std::unordered_map<std::string, QIcon>>> IconCache::currentIcons(std::vector<std::string> paths,
                                                                                           CancelToken token)
{
    // The cache may be destroyed while the read is suspended, so the members are reached only
    // through this pointer afterwards.
    QPointer<IconCache> self(this);
    auto work = [paths = std::move(paths)]() { return current(paths); };
    std::optional<Results> results = co_await OwnThread::runUnlessCancelled(std::move(token), std::move(work));
    if (!results || !self)
        co_return std::nullopt;
    std::unordered_map<std::string, QIcon> icons;
    // Icons are made here, after the wait, and not in the work, because documentIcon() insists on
    // the main thread.
    for (const auto& [path, found] : *results)
        icons.insert_or_assign(path, self->imageOf(found));
    co_return icons;
}

QCoro::Task<std::optional<QIcon>> IconCache::currentIcon(std::string path, CancelToken token)
{
    // Copied, not moved: the path is needed again to look up the result.
    std::vector<std::string> one{path};
    auto icons = co_await currentIcons(std::move(one), std::move(token));
    if (!icons)
        co_return std::nullopt;
    const auto found = icons->find(path);
    if (found == icons->end())
        co_return std::nullopt;
    co_return found->second;
}

QCoro::Task<std::optional<QIcon>> IconCache::togetherIcon(std::vector<std::string> paths, CancelToken token)
{
    // The result is an unordered map, so the caller's order is kept apart to decide which icons
    // are shown and which is in front.
    std::vector<std::string> order = paths;
    auto icons = co_await currentIcons(std::move(paths), std::move(token));
    if (!icons)
        co_return std::nullopt;
    // Up to three of the files' icons stacked, the first in front.
    std::vector<QIcon> shown;
    for (const auto& path : order) {
        if (auto found = icons->find(path); found != icons->end() && shown.size() < 3)
            shown.push_back(found->second);
    }
    QImage image(kDrawnSide, kDrawnSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // With 256 the step is 25 and the side 206. The first icon lies at (0, 50), the second at
        // (25, 25), the third at (50, 0), and 50 + 206 just fills the 256.
        const int step = kDrawnSide / 10;
        const int side = kDrawnSide - step * 2;
        // Drawn from the last to the first, so the first ends up on top. With no icons the image
        // stays transparent.
        for (int i = static_cast<int>(shown.size()) - 1; i >= 0; --i) {
            const QRect r(step * i, step * (2 - i), side, side);
            painter.drawPixmap(r, shown[static_cast<std::size_t>(i)].pixmap(r.size(), 1.0));
        }
    }
    co_return QIcon(QPixmap::fromImage(image));
}

QCoro::Task<void> IconCache::loaded()
{
    return m_reads.settled();
}

} // namespace vf
