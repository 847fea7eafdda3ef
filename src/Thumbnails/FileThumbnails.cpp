/*
 * Makes thumbnails of files on other threads and hands them out on the main thread, and picks the
 * icons of items. `request` answers at once from the cache or the list of failures; otherwise it
 * joins a pending record or makes one and queues a read. `start` runs the generator, whose handler
 * checks and trims the picture and passes it to `answered` on the main thread; a book without a
 * picture goes on to the cover queue, and `finish` stores the result, calls the observers and
 * frees the slot. Each record's generation tells late answers apart.
 */
#include "Thumbnails/FileThumbnails.h"

#include "Thumbnails/BookCoverThumbnails.h"

#include "Icons/IconCache.h"
#include "Model/ContentTypeConformance.h"
#include "NativeReaders/EmbeddedThumbnail.h"
#include "NativeReaders/JpegScans.h"
#include "NativeReaders/RawPreview.h"
#include "NativeReaders/ScaledRead.h"
#include "Platform/FileDescriptor.h"
#include "Platform/ResumeContext.h"
#include "Support/Format.h"
#include "Support/OwnThread.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

// Kept in ascending order: `bucket` takes the first that is large enough, and `cached` walks them
// both ways.
constexpr double buckets[] = {32, 64, 128, 256, 512};
// Bounds both the failed keys and the paths with known keys; a full table is emptied whole and
// fills again.
constexpr std::size_t trackedLimit = 50'000;

} // namespace

FileThumbnails::FileThumbnails(CacheLimits limits, std::int64_t readLimit, CopyProviders copies,
                               ContainerStore& containerStore, Generate generate,
                               BookCoverThumbnails::Reader coverReader)
    : m_limits(limits)
    , m_reads(readLimit)
    , m_cache(limits.cost, std::max<std::int64_t>(limits.count, 1), limits.observesMemoryPressure)
    , m_copies(std::move(copies))
    , m_containerStore(containerStore)
    , m_generate(std::move(generate))
    , m_covers(std::move(coverReader))
{
}

FileThumbnails::~FileThumbnails()
{
    // Observers are not called any more: a handler that sees its flag set returns without an
    // answer, and jobs already posted to the main thread find `m_alive` gone.
    for (auto& [key, pending] : m_pending)
        pending.stopped->store(true);
}

bool FileThumbnails::canThumbnail(const FileEntry& entry, const CopyProviders& copies)
{
    if (entry.isFolder() || entry.isSymlink() || copies.isPlaceholder(entry.url()))
        return false;
    // Books are decided before the type is looked at, because a comic archive may conform to the
    // archive type that is refused below.
    if (BookCoverThumbnails::hasCover(entry.name()))
        return !entry.isPackage();
    const ContentType type = ContentType::of(entry.contentType());
    if (!type)
        return !entry.isPackage();
    if (entry.isPackage() || entry.isVolume() || entry.isAlias())
        return false;
    using A = AbstractContentType;
    for (A refused : {A::application, A::archive, A::diskImage, A::executable, A::directory})
        if (conforms(type, refused))
            return false;
    return true;
}

// Near sizes share one cached picture this way: 100 becomes 128, and 600, above the largest,
// becomes 512.
double FileThumbnails::bucket(double size)
{
    for (double b : buckets)
        if (size <= b)
            return b;
    return buckets[std::size(buckets) - 1];
}

QString FileThumbnails::key(const FileEntry& entry, double bucket, double scale)
{
    // Beyond the range of std::int64_t the conversion would be undefined, so the product is held
    // at the ends, and an infinite or NaN one counts as 0. Bucket 128 at scale 2 gives 256.
    const double product = bucket * scale;
    std::int64_t pixels = 0;
    if (std::isfinite(product))
        pixels = product >= 9.2e18 ? INT64_MAX : product <= -9.2e18 ? INT64_MIN : std::int64_t(product);
    // Date and size are part of the key, so a file whose date or size changed gets a new picture;
    // -1 stands for an unknown size.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(QString::fromStdString(entry.url().path()), Format::referenceSeconds(entry.modified()))
        .arg(entry.size() ? *entry.size() : -1)
        .arg(pixels);
}

std::optional<FileThumbnails::Cached> FileThumbnails::cached(const FileEntry& entry, double size, double scale)
{
    if (!canThumbnail(entry, m_copies)) {
        invalidate(entry);
        return std::nullopt;
    }
    // For size 100 this tries 128, 256 and 512, marked true as large enough, then 64 and 32, the
    // larger first, marked false as too small.
    const double b = bucket(size);
    for (double at : buckets) {
        if (at >= b)
            if (std::optional<QImage> image = m_cache.image(key(entry, at, scale)))
                return Cached {*image, true};
    }
    for (auto at = std::rbegin(buckets); at != std::rend(buckets); ++at) {
        if (*at < b)
            if (std::optional<QImage> image = m_cache.image(key(entry, *at, scale)))
                return Cached {*image, false};
    }
    return std::nullopt;
}

std::optional<FileThumbnails::Ticket> FileThumbnails::request(const FileEntry& entry, double size, double scale,
                                                              std::function<void()> finished,
                                                              std::function<void(const QImage&)> completion)
{
    // Runs on each way out without a ticket, so the caller hears of the end before `request`
    // returns.
    const auto done = [&] {
        if (finished)
            finished();
    };
    if (!canThumbnail(entry, m_copies)) {
        invalidate(entry);
        done();
        return std::nullopt;
    }
    const double b = bucket(size);
    const QString k = key(entry, b, scale);
    if (m_failed.contains(k)) {
        done();
        return std::nullopt;
    }
    if (std::optional<QImage> image = m_cache.image(k)) {
        if (completion)
            completion(*image);
        done();
        return std::nullopt;
    }
    // The id names this observer; for the first one of a key it also becomes the record's
    // generation, under which the read and the cover request are queued.
    const Ticket ticket {k, ++m_nextID};
    if (const auto found = m_pending.find(k); found != m_pending.end()) {
        found->second.callbacks.emplace(ticket.id, Observer {std::move(completion), std::move(finished)});
        return ticket;
    }
    const std::string path = entry.url().path();
    if (m_keysByPath.size() >= trackedLimit && !m_keysByPath.contains(path))
        m_keysByPath.clear();
    m_keysByPath[path].insert(k);
    // Before the upper limit, bucket 128 gives 256 at scale 2, and 128 at scale 0.5, since a scale
    // below 1 counts as 1.
    const int pixels = int(std::clamp(b * std::max(scale, 1.0), 1.0, double(acceptedSide)));
    Pending pending {entry, Request {entry, b, scale, pixels}, ticket.id, std::make_shared<std::atomic_bool>(false),
                     false, {}};
    pending.callbacks.emplace(ticket.id, Observer {std::move(completion), std::move(finished)});
    m_pending.emplace(k, std::move(pending));
    // The job may run after this object is gone; the weak pointer is checked before `this` is
    // used.
    std::weak_ptr<int> alive = m_alive;
    const std::int64_t generation = ticket.id;
    m_reads.enqueue(generation, [this, alive, k, generation] {
        if (alive.lock())
            start(k, generation);
    });
    return ticket;
}

void FileThumbnails::start(const QString& k, std::int64_t generation)
{
    const auto found = m_pending.find(k);
    // The key may have been cancelled, and even requested again, while the job waited; the slot of
    // this outdated generation is given back.
    if (found == m_pending.end() || found->second.generation != generation) {
        m_reads.finish(generation);
        return;
    }
    Pending& pending = found->second;
    if (!canThumbnail(pending.entry, m_copies)) {
        invalidate(pending.entry);
        return;
    }
    pending.started = true;
    std::weak_ptr<int> alive = m_alive;
    std::shared_ptr<std::atomic_bool> stopped = pending.stopped;
    // The standard generator calls this on its own thread, so it reads no state of the object:
    // `this` is only passed to the main thread and used there once `m_alive` is confirmed. After a
    // stop it answers nothing, as `stop` has freed the slot.
    Handler handler = [this, alive, stopped, k, generation](std::optional<QImage> picture, bool cancelled) {
        if (stopped->load())
            return;
        // A picture that is empty or too large is treated as if none had been made.
        if (picture
            && (picture->width() < 1 || picture->height() < 1 || picture->width() > acceptedSide
                || picture->height() > acceptedSide
                || std::int64_t(picture->bytesPerLine()) * picture->height() > acceptedBytes))
            picture.reset();
        // Taken before trimming: the cache is charged for the untrimmed picture.
        std::int64_t cost = 0;
        if (picture) {
            cost = std::int64_t(picture->bytesPerLine()) * picture->height();
            picture = trimmed(*picture, [stopped] { return stopped->load(); });
        }
        if (stopped->load())
            return;
        onMain([this, alive, k, generation, picture = std::move(picture), cancelled, cost]() mutable {
            if (alive.lock())
                answered(k, generation, std::move(picture), cancelled, cost);
        });
    };
    m_generate(pending.request, stopped, std::move(handler));
}

void FileThumbnails::answered(const QString& k, std::int64_t generation, std::optional<QImage> picture,
                              bool cancelled, std::int64_t cost)
{
    const auto found = m_pending.find(k);
    if (found == m_pending.end() || found->second.generation != generation)
        return;
    const FileEntry& entry = found->second.entry;
    if (picture || cancelled || !BookCoverThumbnails::hasCover(entry.name())) {
        finish(k, generation, std::move(picture), cancelled, cost);
        return;
    }
    if (!canThumbnail(entry, m_copies)) {
        invalidate(entry);
        return;
    }
    // A book the generators have no picture of shows its cover; the slot stays held meanwhile.
    std::weak_ptr<int> alive = m_alive;
    // The generation serves as the id, so that `stop` can cancel the cover too.
    m_covers.request(generation, entry.url().path(), found->second.request.pixels,
                     [this, alive, k, generation](std::optional<QImage> cover) {
                         if (!alive.lock())
                             return;
                         const std::int64_t coverCost =
                             cover ? std::int64_t(cover->bytesPerLine()) * cover->height() : 0;
                         finish(k, generation, std::move(cover), false, coverCost);
                     });
}

void FileThumbnails::finish(const QString& k, std::int64_t generation, std::optional<QImage> picture,
                            bool cancelled, std::int64_t cost)
{
    const auto found = m_pending.find(k);
    if (found == m_pending.end() || found->second.generation != generation)
        return;
    // Taken out of the table before any observer runs: an observer may request or cancel the same
    // key, and this record must neither be joined nor changed by it.
    Pending pending = std::move(found->second);
    m_pending.erase(found);
    if (!canThumbnail(pending.entry, m_copies)) {
        invalidate(pending.entry);
    } else if (picture) {
        picture->setDevicePixelRatio(std::max(pending.request.scale, 1.0));
        m_cache.insert(*picture, k, cost);
        for (auto& [id, observer] : pending.callbacks)
            if (observer.image)
                observer.image(*picture);
    } else if (!cancelled) {
        // A cancelled read is not remembered as failed, so the key can be tried again.
        if (m_failed.size() >= trackedLimit)
            m_failed.clear();
        m_failed.insert(k);
    }
    // Every observer still registered hears the end, whether there was a picture, a failure or a
    // cancelled read.
    for (auto& [id, observer] : pending.callbacks)
        if (observer.finished)
            observer.finished();
    m_reads.finish(generation);
}

void FileThumbnails::stop(Pending& pending)
{
    pending.stopped->store(true);
    m_reads.cancel(pending.generation);
    m_covers.cancel(pending.generation);
    // A generator that was started keeps its thread until it sees the flag; its slot is free now.
    m_reads.finish(pending.generation);
}

// Withdraws one observer without calling its `finished`. The read goes on while others wait for
// the key and is stopped with the last one. An outdated ticket removes nothing from a newer
// record, since ids are not reused.
void FileThumbnails::cancel(const std::optional<Ticket>& ticket)
{
    if (!ticket)
        return;
    const auto found = m_pending.find(ticket->key);
    if (found == m_pending.end())
        return;
    found->second.callbacks.erase(ticket->id);
    if (!found->second.callbacks.empty())
        return;
    Pending pending = std::move(found->second);
    m_pending.erase(found);
    stop(pending);
}

void FileThumbnails::invalidate(const FileEntry& entry)
{
    // `entry` can live inside the pending record that is erased below, as when `start` passes it,
    // so it is read only here.
    const auto found = m_keysByPath.find(entry.url().path());
    if (found == m_keysByPath.end())
        return;
    // Moved out first: `finished` may request the file again and change the table during the loop.
    const std::unordered_set<QString> keys = std::move(found->second);
    m_keysByPath.erase(found);
    for (const QString& k : keys) {
        m_cache.remove(k);
        m_failed.erase(k);
        if (const auto pending = m_pending.find(k); pending != m_pending.end()) {
            Pending stopped = std::move(pending->second);
            m_pending.erase(pending);
            stop(stopped);
            for (auto& [id, observer] : stopped.callbacks)
                if (observer.finished)
                    observer.finished();
        }
    }
}

// Cuts transparent borders off a picture, leaving a small margin. Pixels with an alpha of 128 or
// less, such as a soft shadow, do not count as content.
QImage FileThumbnails::trimmed(const QImage& picture, const std::function<bool()>& isCancelled)
{
    const int w = picture.width();
    const int h = picture.height();
    if (isCancelled() || w < 3 || h < 3 || w > acceptedSide || h > acceptedSide || !picture.hasAlphaChannel())
        return picture;
    const QImage alpha = picture.convertToFormat(QImage::Format_Alpha8);
    int top = -1, bottom = -1, left = w, right = -1;
    for (int y = 0; y < h; ++y) {
        if (y % 64 == 0 && isCancelled())
            return picture;
        const uchar* row = alpha.constScanLine(y);
        int first = -1;
        for (int x = 0; x < w; ++x)
            if (row[x] > 128) {
                first = x;
                break;
            }
        if (first < 0)
            continue;
        int last = first;
        for (int x = w - 1; x >= first; --x)
            if (row[x] > 128) {
                last = x;
                break;
            }
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0)
        return picture;
    const int side = std::max(w, h);
    // For 256 by 256, `m` is 9 and `r` is 19, the wider margin below. Content from (40, 30) to
    // (199, 219) gives a crop at (31, 21) of 178 by 218; near an edge the crop is cut to the
    // picture.
    const int m = std::max(int(std::lround(side * 0.035)), 2);
    const int r = std::max(int(std::lround(side * 0.075)), 3);
    const QRect crop = QRect(left - m, top - m, right - left + 1 + 2 * m, bottom - top + 1 + m + r)
                           .intersected(QRect(0, 0, w, h));
    return picture.copy(crop);
}

namespace {

// A JPEG up to this size is decoded from memory.
constexpr qint64 jpegInMemory = 64 * 1024 * 1024;

// Refuses a JPEG with too many scans and a picture with too many pixels before the picture is
// decoded, and returns a null image for these.
QImage decodedPicture(QIODevice& device, int pixels)
{
    // Qt takes a file for a JPEG by these two bytes, whatever its name says.
    const bool jpeg = device.peek(2) == QByteArrayView("\xFF\xD8");
    // Read whole, a JPEG is decoded from memory: read from a file, Qt's reader hands the decoder
    // 4 KiB at a time and the decoder takes its slow path near each end, most of the picture.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (jpeg && !device.isSequential() && device.size() - device.pos() <= jpegInMemory) {
        bytes = device.readAll();
        if (JpegScans::count(bytes, JpegScans::scanLimit) > JpegScans::scanLimit || !buffer.open(QIODevice::ReadOnly))
            return {};
    } else if (jpeg && JpegScans::hasTooMany(device)) {
        return {};
    }
    QImageReader reader;
    if (buffer.isOpen()) {
        reader.setDevice(&buffer);
        reader.setFormat("jpeg");
    } else {
        reader.setDevice(&device);
    }
    reader.setAutoTransform(true);
    // Comes from the header, so the limit is checked before memory for the pixels is taken.
    const QSize size = reader.size();
    // Stays invalid when the size is unknown or the picture fits. At 256 pixels, 6000 by 4000
    // becomes 256 by 170, and 10000 by 10 becomes 256 by 1.
    QSize scaled;
    if (size.isValid()) {
        constexpr std::int64_t pixelLimit = 100'000'000;
        if (std::int64_t(size.width()) * size.height() > pixelLimit)
            return {};
        // A strip far wider than high keeps a row: scaled to none, the reader reads nothing.
        if (size.width() > pixels || size.height() > pixels)
            scaled = size.scaled(pixels, pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    }
    return ScaledRead::read(reader, scaled);
}

} // namespace

std::optional<QImage> FileThumbnails::readPicture(QIODevice& device, int pixels)
{
    // A camera's own small picture spares decoding the photo, most of a thumbnail's time.
    std::optional<QImage> embedded = EmbeddedThumbnail::read(device, pixels);
    QImage image = embedded ? std::move(*embedded) : decodedPicture(device, pixels);
    if (image.isNull())
        return std::nullopt;
    if (image.width() > pixels || image.height() > pixels)
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

namespace {

std::optional<QImage> readDrawing(const QByteArray& bytes, int pixels)
{
    QSvgRenderer renderer(bytes);
    if (!renderer.isValid())
        return std::nullopt;
    // Scaled up as well as down: a drawing of 100 by 50 becomes 256 by 128 at 256 pixels. A very
    // thin one can round to no width or height and then has no picture.
    const QSize size = renderer.defaultSize().scaled(pixels, pixels, Qt::KeepAspectRatio);
    if (size.isEmpty())
        return std::nullopt;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

std::optional<QImage> readPdfPage(QIODevice& device, int pixels)
{
    QPdfDocument document;
    document.load(&device);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return std::nullopt;
    // An A4 page of 595 by 842 points becomes 180 by 256 at 256 pixels.
    const QSize size = document.pagePointSize(0).toSize().scaled(pixels, pixels, Qt::KeepAspectRatio);
    if (size.isEmpty())
        return std::nullopt;
    QImage page = document.render(0, size);
    if (page.isNull())
        return std::nullopt;
    return page;
}

// The freedesktop shared thumbnail of the file, when one was made for this very file and date.
// It is only read: pictures of removable media and server copies must not outlive them.
std::optional<QImage> sharedThumbnail(const std::string& path, std::int64_t mtime, int pixels)
{
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return std::nullopt;
    const QByteArray uriBytes(uri);
    g_free(uri);
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(uriBytes, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    struct Folder {
        const char* name;
        int side;
    };
    static constexpr Folder folders[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
    for (const Folder& folder : folders) {
        // For 200 pixels the search starts at "large"; above 1024 only the last folder is tried.
        if (folder.side < pixels && folder.side != 1024)
            continue;
        QFile file(base + QStringLiteral("/thumbnails/") + QLatin1String(folder.name) + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The reader's own text lookup splits keys at colons; the decoded image keeps them whole.
        QImageReader reader(&file, "png");
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > 1024 || size.height() > 1024)
            continue;
        QImage image = reader.read();
        // Both must match: the name is only a hash, and the file may have changed since.
        if (image.isNull() || image.text(QStringLiteral("Thumb::URI")).toUtf8() != uriBytes
            || image.text(QStringLiteral("Thumb::MTime")).toLongLong() != mtime)
            continue;
        return image;
    }
    return std::nullopt;
}

// What the generator's own thread found: a picture, nothing, or a video for the frame reader.
struct Generated {
    std::optional<QImage> picture;
    bool isVideo = false;
};

// Tries the shared thumbnail first, then chooses the reader by type. A video is only reported, and
// an empty result stands for both no picture and a stop.
Generated generateNow(const FileThumbnails::Request& request, const std::atomic_bool& stopped)
{
    const std::string path = request.entry.url().path();
    // Never blocks on a FIFO or a device, never follows a link put there since the listing.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return {};
    // Checked on the open descriptor, so the answer is about the very file that is read below,
    // even if the path is replaced meanwhile.
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    if (std::optional<QImage> shared = sharedThumbnail(path, status.st_mtim.tv_sec, request.pixels))
        return {std::move(shared)};
    // Closed here, after the file, not inside Qt: the thread sanitizer sees only the closes of
    // the calls it hooks, and would take the number's next owner on another thread for this one.
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    if (stopped.load())
        return {};
    const ContentType type = ContentType::of(request.entry.contentType());
    const QString mime = type ? type.name() : QString();
    if (mime == u"image/svg+xml" || mime == u"image/svg+xml-compressed")
        return {readDrawing(file.read(16 * 1024 * 1024), request.pixels)};
    if (type && conforms(type, AbstractContentType::pdf))
        return {readPdfPage(file, request.pixels)};
    // A video's frame comes from the media worker; sound has no picture.
    if (type && conforms(type, AbstractContentType::movie))
        return {std::nullopt, true};
    // Must follow the movie test, which this broader type would otherwise cover.
    if (type && conforms(type, AbstractContentType::audiovisualContent))
        return {};
    // A raw photo's sensor data is not decoded: the previews the camera stored beside it are.
    if (type && type.mimeType().inherits(QStringLiteral("image/x-dcraw")))
        if (std::optional<QImage> preview = RawPreview::read(file, request.pixels))
            return {std::move(preview)};
    // Files without a type come here too, as do raw photos without a usable preview.
    return {FileThumbnails::readPicture(file, request.pixels)};
}

} // namespace

// Runs on the caller's thread and cannot be stopped; the picture is neither trimmed nor cached,
// and a video without a shared thumbnail gives none.
std::optional<QImage> FileThumbnails::pictureOf(const FileEntry& entry, int pixels)
{
    const std::atomic_bool going {false};
    return generateNow(Request {entry, 0, 1, pixels}, going).picture;
}

FileThumbnails::Generate FileThumbnails::standardGenerator(VideoFrame video)
{
    return [video = std::move(video)](const Request& request, std::shared_ptr<std::atomic_bool> stopped,
                                      Handler handler) {
        OwnThread::start([video, request, stopped, handler = std::move(handler)]() mutable {
            if (stopped->load()) {
                handler(std::nullopt, true);
                return;
            }
            Generated generated = generateNow(request, *stopped);
            // The handler moves on with the video, which must answer it; without a frame reader
            // the video ends below as no picture.
            if (generated.isVideo && video && !stopped->load()) {
                onMain([video, request, stopped, handler = std::move(handler)]() mutable {
                    video(request, stopped, std::move(handler));
                });
                return;
            }
            handler(std::move(generated.picture), stopped->load());
        });
    };
}

ContainerIconMark FileThumbnails::containerMark(std::optional<ContainerInfo::State> state, bool busy)
{
    using State = ContainerInfo::State;
    // Busy comes before the state, so a running container being worked on shows as changing.
    if (busy)
        return ContainerIconMark::changing;
    if (!state)
        return ContainerIconMark::stopped;
    switch (*state) {
    case State::paused:
    case State::restarting:
        return ContainerIconMark::changing;
    case State::running:
        return ContainerIconMark::running;
    default:
        return ContainerIconMark::stopped;
    }
}

ContainerIconMark FileThumbnails::stackMark(const std::vector<ContainerInfo::State>& states, bool anyBusy)
{
    using State = ContainerInfo::State;
    const auto running = std::ranges::count(states, State::running);
    // An empty stack must be excluded: 0 running of 0 members would count as all running.
    if (!states.empty() && std::size_t(running) == states.size() && !anyBusy)
        return ContainerIconMark::running;
    if (states.empty())
        return anyBusy ? ContainerIconMark::changing : ContainerIconMark::stopped;
    // Here not all run or some are busy: one running of two is changing, and so is a full set with
    // one busy member. With none running and none busy, paused or restarting members still make it
    // changing.
    if (running > 0 || anyBusy)
        return ContainerIconMark::changing;
    const bool changing = std::ranges::any_of(states, [](State s) { return s == State::paused || s == State::restarting; });
    return changing ? ContainerIconMark::changing : ContainerIconMark::stopped;
}

// Container and stack folders get a symbol with a state mark; a plain file gets the icon of its
// type; everything else is looked up by path.
QIcon FileThumbnails::itemIcon(IconCache& icons, const FileEntry& entry, const ContainerCopyStore& copies,
                               const ContainerStore& store)
{
    const URL url = entry.url();
    if (entry.isDirectory()) {
        if (const std::optional<QString> id = ContainerStore::topOf(copies, url)) {
            const std::optional<ContainerInfo> info = store.container(*id);
            const ContainerIconMark mark =
                containerMark(info ? std::optional(info->state) : std::nullopt, store.isBusy(*id));
            return icons.markedIcon(containerSymbol(mark), mark);
        }
        if (copies.isStack(url)) {
            const QString project = QString::fromStdString(url.lastPathComponent());
            std::vector<ContainerInfo::State> states;
            bool anyBusy = false;
            for (const ContainerInfo& member : store.containers()) {
                // A member belongs to the stack when its compose project has the folder's name,
                // upper and lower case alike.
                if (!member.compose || member.compose->project.compare(project, Qt::CaseInsensitive) != 0)
                    continue;
                states.push_back(member.state);
                anyBusy = anyBusy || store.isBusy(member.id);
            }
            const ContainerIconMark mark = stackMark(states, anyBusy);
            return icons.markedIcon(stackSymbol(mark), mark);
        }
    }
    const ContentType type = ContentType::of(entry.contentType());
    // Applications, packages, folders and links can look different from others of their type, so
    // they go by path.
    if (!entry.isDirectory() && !entry.isSymlink() && type && !conforms(type, AbstractContentType::application)
        && !conforms(type, AbstractContentType::package))
        return icons.icon(*entry.contentType());
    return icons.icon(url.path(), entry.isDirectory(), entry.isSymlink(), entry.contentType());
}

BookCoverThumbnails::Reader FileThumbnails::coverReader(CoverPicture picture)
{
    return [picture = std::move(picture)](const std::string& path, int pixels,
                                          std::function<void(std::optional<QImage>)> done) {
        OwnThread::start([picture, path, pixels, done = std::move(done)] {
            std::optional<QImage> cover;
            // An exception derived from std::exception counts as no cover, so `done` is still
            // called and the queue gets its slot back.
            try {
                if (QImage image = picture(path, pixels, {}); !image.isNull())
                    cover = std::move(image);
            } catch (const std::exception&) {
                cover.reset();
            }
            onMain([done, cover = std::move(cover)]() mutable { done(std::move(cover)); });
        });
    };
}

} // namespace vf
