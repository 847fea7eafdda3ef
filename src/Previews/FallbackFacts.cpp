/*
 * Gathers the facts in steps, from the name alone up to a decoded picture, and returns what it has
 * as soon as a step fails, does not apply or finds the token cancelled. Status, type detection and
 * image contents come from one open descriptor, so they describe the same file even if the path is
 * replaced meanwhile; a document's picture is fetched by URL instead. Both ways to a picture first
 * wait for a shared decode slot and then ask the token again.
 */
#include "Previews/FallbackFacts.h"
#include "Platform/FileDescriptor.h"

#include "Model/ContentTypeConformance.h"
#include "Model/FileEntry.h"
#include "NativeReaders/WQImageReader.h"
#include "Thumbnails/FileThumbnails.h"

#include <QMimeDatabase>
#include <QPainter>
#include <QSvgRenderer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <semaphore>

namespace vf {

namespace {

// Decoding takes far more memory than the file: two at a time across the program.
std::counting_semaphore<FallbackFacts::concurrentDecodes>& decodeSlots()
{
    // Built on the first call, which C++ guards against several threads arriving at once.
    static std::counting_semaphore<FallbackFacts::concurrentDecodes> slots(FallbackFacts::concurrentDecodes);
    return slots;
}

// Holds one slot for as long as it lives: the constructor blocks until one is free, and the
// destructor gives it back on every way out of the scope. A copy would release a slot it never
// acquired, hence no copying.
class DecodeSlot {
public:
    DecodeSlot() { decodeSlots().acquire(); }
    ~DecodeSlot() { decodeSlots().release(); }
    DecodeSlot(const DecodeSlot&) = delete;
    DecodeSlot& operator=(const DecodeSlot&) = delete;
};


// At most `limit` bytes from the start; none when the file is longer, a read fails or the token
// is cancelled.
std::optional<QByteArray> readAll(int fd, std::int64_t limit, const CancelToken& token)
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        // Asked before each block, so a cancel waits for at most one read of 64 KiB.
        if (token.isCancelled())
            return std::nullopt;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the call before any byte arrived; the same read is tried again.
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (count == 0)
            return data;
        // Checked while reading, as the file may have grown since its size was taken. A file of
        // exactly `limit` bytes still passes.
        if (data.size() + count > limit)
            return std::nullopt;
        data.append(buffer, count);
    }
}

QImage svgPicture(const QByteArray& data, int side)
{
    QSvgRenderer renderer(data);
    if (!renderer.isValid())
        return {};
    QSizeF size = renderer.defaultSize();
    if (size.isEmpty())
        size = QSizeF(side, side);
    // Small drawings are enlarged too: 20 × 10 at side 64 becomes 64 × 32.
    size.scale(side, side, Qt::KeepAspectRatio);
    // A very flat drawing can round to no height: 1000 × 1 at side 64 gives 64 × 0, raised here to
    // 64 × 1 so the image is not null.
    QImage image(size.toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show wherever the drawing paints
    // nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QImage rasterPicture(const QByteArray& data, int side)
{
    // The limits go in when the data is opened; a refusal there or a failed decode both end in a
    // null image, and so in the type's icon.
    auto reader = WQImageReader::openData(data, quint64(FallbackFacts::byteLimit), FallbackFacts::pixelLimit,
                                          FallbackFacts::frameLimit);
    if (!reader)
        return {};
    auto decoded = (*reader)->thumbnailWithMaximumSide(quint64(side));
    return decoded ? decoded->image() : QImage();
}

bool isDocument(const ContentType& type)
{
    return std::ranges::any_of(std::initializer_list<AbstractContentType> {AbstractContentType::pdf,
                                                                           AbstractContentType::presentation,
                                                                           AbstractContentType::spreadsheet,
                                                                           AbstractContentType::compositeContent},
                               [&type](AbstractContentType kind) { return conforms(type, kind); });
}

} // namespace

FallbackFacts FallbackFacts::read(const URL& url, int side, CancelToken token)
{
    FallbackFacts facts;
    const std::string path = url.path();
    const std::string name = url.lastPathComponent();
    facts.name = displayString(name);
    facts.type = ContentType::forFileName(name);

    // Non-blocking, so a FIFO or a device never holds the read; a final link is not followed.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    const bool opened = file.get() >= 0 && ::fstat(file.get(), &status) == 0;
    // Opening fails for a symbolic link or an unreadable file, yet lstat() can still supply the
    // date. If that fails too, only the name and the type guessed from it remain.
    if (!opened && ::lstat(path.c_str(), &status) != 0)
        return facts;
    facts.modified = QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec).addMSecs(status.st_mtim.tv_nsec / 1'000'000);
    // Overrules the name, so a folder called "notes.txt" is not typed as text.
    if (S_ISDIR(status.st_mode))
        facts.type = ContentType::named(QStringLiteral("inode/directory"));
    // A regular file that could not be opened also stops here, with its date but without a size.
    if (!opened || !S_ISREG(status.st_mode))
        return facts;
    facts.isRegularFile = true;
    facts.size = std::int64_t(status.st_size);
    if (status.st_size > byteLimit || token.isCancelled())
        return facts;

    // A name the globs cannot type (README, a photo without extension) is typed by its start.
    if (!facts.type || facts.type.isDefault()) {
        char start[4096];
        // pread() leaves the descriptor's position at 0, where readAll() has to start.
        const ssize_t count = ::pread(file.get(), start, sizeof start, 0);
        if (count > 0)
            facts.type = ContentType::of(QMimeDatabase().mimeTypeForData(QByteArray(start, count)));
    }
    if (!conforms(facts.type, AbstractContentType::image)) {
        // A document shows the picture the file views draw for it (a PDF's first page, the
        // thumbnail another program made), not its type's icon.
        if (isDocument(facts.type) && !token.isCancelled()) {
            if (const std::optional<FileEntry> entry = FileEntry::fromURL(url)) {
                DecodeSlot slot;
                // The wait for the slot may have been long, so the token is asked once more before
                // the costly part.
                if (!token.isCancelled())
                    facts.picture = FileThumbnails::pictureOf(*entry, side).value_or(QImage());
            }
        }
        return facts;
    }
    // Read before a slot is taken, so a slow disk does not keep other pictures from being decoded.
    auto data = readAll(file.get(), byteLimit, token);
    if (!data || token.isCancelled())
        return facts;
    DecodeSlot slot;
    if (token.isCancelled())
        return facts;
    facts.picture = facts.type.name() == QLatin1String("image/svg+xml") ? svgPicture(*data, side)
                                                                          : rasterPicture(*data, side);
    return facts;
}

} // namespace vf
