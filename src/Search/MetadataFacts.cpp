/*
 * Finds the values of a file's metadata attributes for a search, cheapest source first. value()
 * answers from the candidate's own fields where it can; otherwise it looks in m_read, opens the
 * file, asks the MetadataCache and only then calls read(), which picks a reader by the type tree.
 * The readers leave what they learn in m_read, so one pass over a photo, a media file or a PDF
 * serves several attributes. A nullopt means that no value is known, an empty list that the file
 * was read and holds none.
 */
#include "Search/MetadataFacts.h"

#include "Media/MediaContainer.h"
#include "Media/MediaInfo.h"
#include "NativeReaders/WQImageReader.h"
#include "Tags/TagStore.h"

#include <QBuffer>
#include <QFile>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>

namespace vf {

namespace {

using Values = MetadataPredicate::Values;

// Attributes are matched by these exact strings, which are also the keys in m_read and in the
// cache. One that isn't listed here ends as nullopt.
const QString kName = QStringLiteral("kMDItemFSName");
const QString kSize = QStringLiteral("kMDItemFSSize");
const QString kChanged = QStringLiteral("kMDItemFSContentChangeDate");
const QString kType = QStringLiteral("kMDItemContentType");
const QString kTypeTree = QStringLiteral("kMDItemContentTypeTree");
const QString kTags = QStringLiteral("kMDItemUserTags");
const QString kWhereFroms = QStringLiteral("kMDItemWhereFroms");
const QString kMake = QStringLiteral("kMDItemAcquisitionMake");
const QString kModel = QStringLiteral("kMDItemAcquisitionModel");
const QString kWidth = QStringLiteral("kMDItemPixelWidth");
const QString kHeight = QStringLiteral("kMDItemPixelHeight");
const QString kDuration = QStringLiteral("kMDItemDurationSeconds");
const QString kAuthors = QStringLiteral("kMDItemAuthors");
const QString kComposer = QStringLiteral("kMDItemComposer");
const QString kPages = QStringLiteral("kMDItemNumberOfPages");

// A PDF larger than this is not read for its pages and author.
constexpr qint64 kLargestDocument = 512LL * 1024 * 1024;
// A longer value makes fgetxattr fail, so it counts as absent rather than being cut short.
constexpr std::size_t kLargestAttribute = 65'536;

bool inList(const QString& mime, std::initializer_list<const char*> list)
{
    for (const char* item : list)
        if (mime == QLatin1String(item))
            return true;
    return false;
}

std::optional<QString> attributeText(int fd, const char* name)
{
    std::array<char, kLargestAttribute> buffer {};
    const ssize_t got = ::fgetxattr(fd, name, buffer.data(), buffer.size());
    if (got <= 0)
        return std::nullopt;
    return QString::fromUtf8(buffer.data(), qsizetype(got));
}

void addText(Values& values, const std::optional<QString>& text)
{
    if (text && !text->isEmpty())
        values.emplace_back(*text);
}

} // namespace

std::size_t MetadataCache::Hash::operator()(const Key& key) const noexcept
{
    // Each part is mixed into the hash so far, so equal numbers in two fields don't cancel out as
    // they would in a plain XOR.
    std::size_t h = std::hash<std::uint64_t>()(key.inode);
    for (const std::uint64_t part :
         {key.device, std::uint64_t(key.size), std::uint64_t(key.mtimeNanoseconds)})
        h ^= std::hash<std::uint64_t>()(part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

// The outer nullopt means that nothing is stored and the file has to be read; an inner nullopt is
// a stored finding that there is no value. The result is copied under the lock, so a later clear()
// can't pull it away.
std::optional<std::optional<MetadataPredicate::Values>> MetadataCache::find(const Key& key,
                                                                           const QString& attribute) const
{
    const std::lock_guard guard(m_lock);
    const auto entry = m_entries.find(key);
    if (entry == m_entries.end())
        return std::nullopt;
    const auto fact = entry->second.constFind(attribute);
    if (fact == entry->second.constEnd())
        return std::nullopt;
    return *fact;
}

// The limit counts files, not attributes. With the cache full, one more fact about a file already
// in it is simply added; only a new file empties it.
void MetadataCache::store(const Key& key, const QString& attribute, std::optional<MetadataPredicate::Values> values)
{
    const std::lock_guard guard(m_lock);
    // Full: start over rather than keep facts of files long gone.
    if (m_entries.size() >= maxEntries && !m_entries.contains(key))
        m_entries.clear();
    m_entries[key].insert(attribute, std::move(values));
}

std::size_t MetadataCache::size() const
{
    const std::lock_guard guard(m_lock);
    return m_entries.size();
}

MetadataFacts::MetadataFacts(const MetadataCandidate& candidate, MetadataCache* cache, CancelToken token)
    : m_candidate(candidate)
    , m_cache(cache)
    , m_token(std::move(token))
{
    // "/a/b.txt" gives "b.txt", and a path without a slash is used whole. Nothing is opened until
    // value() needs it.
    const std::string_view path = candidate.path;
    const std::size_t slash = path.rfind('/');
    const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    m_name = QFile::decodeName(QByteArray(name.data(), qsizetype(name.size())));
}

MetadataFacts::~MetadataFacts()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Returns a descriptor the caller owns, or -1 for anything but a regular file. The look comes
// before the open because merely opening a device or a FIFO can have effects or wait.
int MetadataFacts::openRegular(const std::string& path)
{
    struct stat before {};
    if (::fstatat(AT_FDCWD, path.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode))
        return -1;
    // The path may have changed since the first look: O_NONBLOCK keeps the open from waiting on a
    // FIFO, and O_NOFOLLOW refuses a symbolic link as the last component.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat after {};
    // Swapped for something else between the two looks: not read.
    if (::fstat(fd, &after) != 0 || !S_ISREG(after.st_mode) || after.st_dev != before.st_dev
        || after.st_ino != before.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Works from the name, never the contents. The order counts, since value() takes the first type
// for kType: "report.pdf" gives com.adobe.pdf, public.composite-content, public.content,
// public.data and public.item. A type no branch knows gets just the last two.
QStringList MetadataFacts::typeTree(const QString& name, bool isDirectory)
{
    if (isDirectory)
        return {QStringLiteral("public.folder"), QStringLiteral("public.directory"), QStringLiteral("public.item")};
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    const QString mime = type.name();
    QStringList tree;
    bool content = false;
    if (mime.startsWith(QLatin1String("image/"))) {
        tree << QStringLiteral("public.image");
        content = true;
    } else if (mime.startsWith(QLatin1String("video/"))) {
        tree << QStringLiteral("public.movie") << QStringLiteral("public.audiovisual-content");
        content = true;
    } else if (mime.startsWith(QLatin1String("audio/"))) {
        tree << QStringLiteral("public.audio") << QStringLiteral("public.audiovisual-content");
        content = true;
    } else if (mime == QLatin1String("application/pdf")) {
        tree << QStringLiteral("com.adobe.pdf") << QStringLiteral("public.composite-content");
        content = true;
    } else if (mime.startsWith(QLatin1String("font/")) || mime.startsWith(QLatin1String("application/x-font-"))) {
        tree << QStringLiteral("public.font");
    } else if (inList(mime, {"application/vnd.ms-powerpoint",
                             "application/vnd.openxmlformats-officedocument.presentationml.presentation",
                             "application/vnd.oasis.opendocument.presentation", "application/vnd.apple.keynote"})) {
        tree << QStringLiteral("public.presentation");
        content = true;
    } else if (inList(mime, {"application/vnd.ms-excel",
                             "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                             "application/vnd.oasis.opendocument.spreadsheet", "application/vnd.apple.numbers",
                             "text/csv"})) {
        tree << QStringLiteral("public.spreadsheet");
        content = true;
    } else if (inList(mime, {"application/msword",
                             "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                             "application/vnd.oasis.opendocument.text", "application/rtf", "application/epub+zip",
                             "application/vnd.apple.pages"})) {
        // These have no type of their own, so public.content comes first unless text is added
        // below.
        content = true;
    }
    // Outside the chain above, so a type can be both: "data.csv" gives public.spreadsheet, then
    // public.text.
    if (type.inherits(QStringLiteral("text/plain")) || mime == QLatin1String("text/plain")) {
        tree << QStringLiteral("public.text");
        content = true;
    }
    if (content)
        tree << QStringLiteral("public.content");
    tree << QStringLiteral("public.data") << QStringLiteral("public.item");
    return tree;
}

std::optional<MetadataPredicate::Values> MetadataFacts::value(const QString& attribute)
{
    if (attribute == kName)
        return Values {m_name};
    if (attribute == kChanged)
        return Values {QDateTime::fromSecsSinceEpoch(qint64(m_candidate.mtime), QTimeZone::utc())};
    if (attribute == kType || attribute == kTypeTree) {
        if (!m_types)
            m_types = typeTree(m_name, m_candidate.isDirectory);
        Values values;
        for (const QString& type : *m_types) {
            values.emplace_back(type);
            if (attribute == kType)
                break;
        }
        return values;
    }
    // A folder has nothing beyond name, date and types: even its size is nullopt, and it never
    // reaches open().
    if (m_candidate.isDirectory)
        return std::nullopt;
    if (attribute == kSize)
        return Values {m_candidate.size};
    if (const auto found = m_read.constFind(attribute); found != m_read.constEnd())
        return *found;
    // The cache key is taken from the opened file, so even a cached attribute costs an open.
    if (!open())
        return std::nullopt;
    if (m_cache)
        if (auto cached = m_cache->find(m_key, attribute))
            return *cached;
    // Kept even when it is nullopt, so a file without the attribute isn't read for it again while
    // the entry lasts.
    std::optional<Values> values = read(attribute);
    m_read.insert(attribute, values);
    if (m_cache)
        m_cache->store(m_key, attribute, values);
    return values;
}

bool MetadataFacts::open()
{
    if (m_opened)
        return m_fd >= 0;
    // Set before the attempt, so a path that failed to open isn't tried again for the next
    // attribute.
    m_opened = true;
    m_fd = openRegular(m_candidate.path);
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return false;
    // A file whose size or modification time changed gets a new key and is read anew. Seconds and
    // nanoseconds become one number: 5 s and 20 ns make 5'000'000'020.
    m_key = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
             std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    return true;
}

std::optional<MetadataPredicate::Values> MetadataFacts::read(const QString& attribute)
{
    // The types may not have been asked for yet. Folders were turned away in value(), hence the
    // false.
    if (!m_types)
        m_types = typeTree(m_name, false);
    const bool image = m_types->contains(QStringLiteral("public.image"));
    const bool movie = m_types->contains(QStringLiteral("public.movie"));
    const bool audio = m_types->contains(QStringLiteral("public.audio"));
    const bool pdf = m_types->contains(QStringLiteral("com.adobe.pdf"));
    if (attribute == kTags) {
        Values names;
        for (const FinderTag& tag : TagStore::readDescriptor(m_fd, {}))
            names.emplace_back(tag.name);
        return names;
    }
    if (attribute == kWhereFroms) {
        Values sources;
        addText(sources, attributeText(m_fd, "user.xdg.origin.url"));
        addText(sources, attributeText(m_fd, "user.xdg.referrer.url"));
        return sources;
    }
    // Width, height and authors each have two possible readers, so the file's type decides. A pair
    // that doesn't fit, such as the pages of a photo, is nullopt without any reading.
    const bool readsMedia = attribute == kDuration || attribute == kComposer || attribute == kAuthors
                            || attribute == kWidth || attribute == kHeight;
    if (image && (attribute == kMake || attribute == kModel || attribute == kWidth || attribute == kHeight))
        readImage();
    else if ((audio || movie) && readsMedia)
        readMedia();
    else if (pdf && (attribute == kPages || attribute == kAuthors))
        readDocument();
    else
        return std::nullopt;
    return m_read.value(attribute);
}

// Readers call this before anything can fail, so whichever return they take, each attribute they
// cover has an entry and value() doesn't start them again.
void MetadataFacts::unknown(std::initializer_list<QString> attributes)
{
    for (const QString& attribute : attributes)
        m_read.insert(attribute, std::nullopt);
}

void MetadataFacts::readImage()
{
    unknown({kMake, kModel, kWidth, kHeight});
    // The reader opens the file again the same safe way; the path was just seen as a regular file.
    const auto metadata = WQImageReader::metadataAtURL(URL::fileURL(std::string_view(m_candidate.path)));
    if (!metadata)
        return;
    if (metadata->cameraMake)
        m_read[kMake] = Values {*metadata->cameraMake};
    if (metadata->cameraModel)
        m_read[kModel] = Values {*metadata->cameraModel};
    const MediaInfo shown = MediaInfo::fromImageMetadata(*metadata);
    // A size of zero or less stays unknown.
    if (shown.width && *shown.width > 0)
        m_read[kWidth] = Values {*shown.width};
    if (shown.height && *shown.height > 0)
        m_read[kHeight] = Values {*shown.height};
}

void MetadataFacts::readMedia()
{
    unknown({kDuration, kAuthors, kComposer, kWidth, kHeight});
    // The container works on a duplicate, so m_fd stays usable for attributes asked later. The two
    // share one file offset, so reading through one can move the other.
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    const std::unique_ptr<MediaContainer> container = fd < 0 ? nullptr : MediaContainer::fromDescriptor(fd, m_token);
    if (!container)
        return;
    if (const std::optional<double> seconds = container->duration())
        m_read[kDuration] = Values {*seconds};
    // The file was readable, so a missing tag leaves an empty list rather than nullopt. The same
    // name in both tags is listed twice.
    Values artists;
    addText(artists, container->tag("artist"));
    addText(artists, container->tag("album_artist"));
    m_read[kAuthors] = artists;
    Values composers;
    addText(composers, container->tag("composer"));
    m_read[kComposer] = composers;
    // Without a video stream, as in a song, width and height stay nullopt.
    if (const auto video = container->firstVideo()) {
        const MediaInfo::Size shown = MediaInfo::displayedSize(video->width, video->height, video->transform);
        if (shown.width)
            m_read[kWidth] = Values {*shown.width};
        if (shown.height)
            m_read[kHeight] = Values {*shown.height};
    }
}

void MetadataFacts::readDocument()
{
    unknown({kPages, kAuthors});
    QFile file;
    // QFile starts at the descriptor's current offset, so without the rewind readAll() could miss
    // the beginning. DontCloseHandle leaves closing m_fd to the destructor.
    if (::lseek(m_fd, 0, SEEK_SET) != 0 || !file.open(m_fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)
        || file.size() > kLargestDocument)
        return;
    // Declared before the document, so it is destroyed after it: the document reads through a
    // pointer to this buffer.
    QBuffer buffer;
    buffer.setData(file.readAll());
    if (!buffer.open(QIODevice::ReadOnly))
        return;
    QPdfDocument document;
    // A buffer holds all its bytes, so the document loads before load() returns.
    document.load(&buffer);
    // A PDF that is damaged or needs a password ends here with both attributes unknown.
    if (document.status() != QPdfDocument::Status::Ready || document.error() != QPdfDocument::Error::None)
        return;
    m_read[kPages] = Values {std::int64_t(document.pageCount())};
    Values names;
    addText(names, document.metaData(QPdfDocument::MetaDataField::Author).toString());
    m_read[kAuthors] = names;
}

} // namespace vf
