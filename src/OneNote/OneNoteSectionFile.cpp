/*
 * Opens a section file, keeps its list of pages and serves page markup, picture bytes and picture
 * tests from it. open() builds the reader, checks that the source is still the same file and only
 * then makes the object. The asynchronous methods merely queue work on the section's serial queue;
 * the private methods do it there, which is why the reader, its store and the picture cache have
 * no lock. Page and picture reads stand between two calls of verify(), and a result is handed out
 * only if the second one passes.
 */
#include "OneNote/OneNoteSectionFile.h"

#include "Files/FileReadSource.h"
#include "NativeReaders/WQImageReader.h"
#include "Platform/SerialQueue.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>

namespace vf {

namespace {

// The English sentence is both the lookup key and the text shown when there is no translation.
QString text(const char* source)
{
    return QCoreApplication::translate("OneNoteSectionFile", source);
}

} // namespace

std::shared_ptr<OneNoteSectionFile> OneNoteSectionFile::open(std::shared_ptr<const FileReadSource> source,
                                                             const CancelToken& token)
{
    return open(std::move(source), token, Limits());
}

std::shared_ptr<OneNoteSectionFile> OneNoteSectionFile::open(std::shared_ptr<const FileReadSource> source,
                                                             const CancelToken& token, const Limits& limits)
{
    token.throwIfCancelled();
    std::optional<OneNoteSectionReader> reader;
    {
        // The descriptor moves into the reader, so the check below looks at the very file the
        // listing came from. Only store errors are turned into preview errors; a cancellation or
        // an error from the source passes through as it is.
        FileDescriptor file = source->open();
        try {
            reader.emplace(std::move(file), limits, token);
        } catch (const OneStoreError& error) {
            throw shown(error);
        }
    }
    // The listing was read from the chosen file only if it is still that file now.
    source->verify(reader->file());
    // make_shared needs a public constructor; the private tag type keeps outside code from naming
    // its first argument, so objects come from open(). Being shared from the start is what lets
    // shared_from_this() work later.
    return std::make_shared<OneNoteSectionFile>(Made {}, std::move(source), std::move(*reader));
}

// The page list and damage count are taken from the member m_reader, not the parameter, which has
// been moved from by then. This needs m_reader declared before them.
OneNoteSectionFile::OneNoteSectionFile(Made, std::shared_ptr<const FileReadSource> source,
                                       OneNoteSectionReader reader)
    : m_source(std::move(source))
    , m_reader(std::move(reader))
    , m_pages(m_reader.pages())
    , m_damaged(m_reader.damaged())
    , m_queue(std::make_unique<SerialQueue>("dev.vellfiles.onenote-section"))
{
}

// Defined here because the header only declares SerialQueue, and destroying the unique_ptr needs
// the full type.
OneNoteSectionFile::~OneNoteSectionFile() = default;

PreviewError OneNoteSectionFile::shown(const OneStoreError& error)
{
    using Case = OneStoreError::Case;
    switch (error.value) {
    case Case::notOneNote:
        break;
    case Case::unsupportedVersion:
        return PreviewError::message(text("This section was saved by a version of OneNote this preview can’t read."));
    case Case::encrypted:
        return PreviewError::message(text("This section is protected with a password."), QStringLiteral("lock"));
    case Case::malformed:
        return PreviewError::message(text("This file couldn’t be read."));
    case Case::tooLarge:
        return PreviewError::message(text("This section is too large to preview."));
    }
    return PreviewError::unsupported();
}

QCoro::Task<OneNotePageMarkup> OneNoteSectionFile::markup(OneNotePage page, int pictureLimit,
                                                          std::int64_t pictureBytes)
{
    // The job runs later on the queue, so it owns what it needs: the page by value, and a shared
    // pointer that keeps this object alive until the job is gone.
    auto reading = [self = shared_from_this(), page = std::move(page), pictureLimit, pictureBytes] {
        return self->pageMarkup(page, pictureLimit, pictureBytes);
    };
    return m_queue->run(std::move(reading));
}

QCoro::Task<QByteArray> OneNoteSectionFile::bytes(OneNoteData data, std::int64_t limit)
{
    // Same ownership as in markup(): the job holds the object and its own copy of the range.
    auto reading = [self = shared_from_this(), data, limit] { return self->pictureBytes(data, limit); };
    return m_queue->run(std::move(reading));
}

QCoro::Task<bool> OneNoteSectionFile::isRaster(OneNoteData data)
{
    auto testing = [self = shared_from_this(), data] { return self->cachedRaster(data); };
    return m_queue->run(std::move(testing));
}

void OneNoteSectionFile::verify() const
{
    m_source->verify(m_reader.file());
}

OneNotePageMarkup OneNoteSectionFile::pageMarkup(const OneNotePage& page, int pictureLimit,
                                                 std::int64_t pictureBytes)
{
    verify();
    // Every page gets the store's whole budget, whatever the pages before it spent.
    m_reader.store().resetSpent();
    // The content is read before the markup is built, because the picture tests made during the
    // build reset the same store's spent budget.
    const OneNotePageContent content = m_reader.content(page);
    // A negative limit becomes 0 before the cast; cast directly, it would turn into a huge
    // allowance.
    const auto allowed = std::uint64_t(std::max<std::int64_t>(pictureBytes, 0));
    // The length comes first: a picture too long to serve is never read.
    const auto servable = [this, allowed](const OneNoteData& data) { return data.count <= allowed && cachedRaster(data); };
    // Building the markup reads the file as well, through the picture tests, so the second check
    // has to come after it.
    OneNotePageMarkup markup(content, pictureLimit, OneNotePageMarkup::byteLimit, servable);
    verify();
    return markup;
}

QByteArray OneNoteSectionFile::pictureBytes(const OneNoteData& data, std::int64_t limit)
{
    // The sign is tested first for the sake of the cast: -1 as an unsigned number would let any
    // length through.
    if (limit < 0 || data.count > std::uint64_t(limit))
        throw PreviewError::unsupported();
    verify();
    QByteArray read = m_reader.bytes(data);
    verify();
    return read;
}

bool OneNoteSectionFile::cachedRaster(const OneNoteData& data)
{
    // The caller's byte limit is no part of the answer, so one entry serves pages asked for with
    // different limits. A read that failed is kept as "no" too and not tried again.
    if (const auto known = m_rasters.find(data); known != m_rasters.end())
        return known->second;
    const bool answer = readsAsRaster(data);
    m_rasters.emplace(data, answer);
    return answer;
}

// No stamp check of its own: it runs only inside pageMarkup(), between that one's two.
bool OneNoteSectionFile::readsAsRaster(const OneNoteData& data)
{
    // Counted before the read, so failed reads are included, while the byte count below changes
    // only after a successful one. Both are atomic because their getters may be called off the
    // queue.
    ++m_rasterReads;
    OneStore& store = m_reader.store();
    // Each test starts with a fresh budget, so many pictures on one page don't use up each
    // other's.
    store.resetSpent();
    QByteArray head;
    try {
        // A picture of 1,000 bytes is read whole, one of 10,000,000 bytes only up to rasterProbe.
        head = store.read(FileChunk {data.offset, std::min<std::uint64_t>(data.count, rasterProbe)});
    } catch (const std::exception&) {
        // A picture that can't be read costs only itself: the page shows its label instead of
        // failing.
        return false;
    }
    m_lastRasterBytes = head.size();
    return readsAsRaster(head);
}

bool OneNoteSectionFile::readsAsRaster(const QByteArray& head)
{
    const auto metadata = WQImageReader::metadataFromData(head);
    if (!metadata)
        return false;
    // Must come before the division, which a height of 0 would break.
    if (metadata->width < 1 || metadata->height < 1)
        return true;
    // Dividing avoids a product that could overflow, with the same result for whole numbers: at
    // height 5,000 the quotient is 8,000, so a width of 8,000 passes and 8,001 does not.
    return metadata->width <= rasterPixels / metadata->height;
}

} // namespace vf
