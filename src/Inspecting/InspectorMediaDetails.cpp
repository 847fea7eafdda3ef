/*
 * Holds the media details of one item at a time and reads them in the background. show() records
 * the item's key and spawns readFor(), which awaits the reader, stores the value and calls
 * onChange. Each new item or cancel() raises the revision and replaces the cancel source, so a
 * read that finishes late cannot overwrite newer state.
 */
#include "Inspecting/InspectorMediaDetails.h"

#include "Media/MediaInfo.h"
#include "NativeReaders/WQImageReader.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

namespace vf {

namespace {

QCoro::Task<MediaDetails> readAny(InspectorMediaDetails::Read audiovisual, URL url, std::optional<QMimeType> type,
                                  CancelToken token)
{
    // An item of unknown type also goes to the audiovisual reader; only known images are read
    // here, on a thread of their own.
    if (!type || !MediaInfo::isImage(*type))
        co_return co_await audiovisual(std::move(url), std::move(type), std::move(token));
    auto work = [url] {
        const auto metadata = WQImageReader::metadataAtURL(url);
        return metadata ? InspectorMediaDetails::photoDetails(*metadata) : MediaDetails {};
    };
    std::optional<MediaDetails> read = co_await OwnThread::runUnlessCancelled(token, std::move(work));
    // Work that was cancelled gives no value; the empty details standing in for it are dropped by
    // readFor(), which checks the same token.
    co_return read.value_or(MediaDetails {});
}

} // namespace

InspectorMediaDetails::InspectorMediaDetails(CopyProviders copies, Read read, QObject* parent)
    : QObject(parent), m_copies(std::move(copies)), m_read(std::move(read))
{
}

InspectorMediaDetails::~InspectorMediaDetails()
{
    m_task.cancel();
}

bool InspectorMediaDetails::isMedia(const FileEntry& entry, const CopyProviders& copies)
{
    if (!entry.isRegular() || entry.isSymlink() || copies.isPlaceholder(entry.url()))
        return false;
    const std::optional<QMimeType> type = entry.contentType();
    return type && (MediaInfo::isImage(*type) || MediaInfo::isAudiovisual(*type));
}

void InspectorMediaDetails::show(const std::optional<FileEntry>& entry)
{
    if (!entry || !isMedia(*entry, m_copies)) {
        cancel();
        return;
    }
    // The date and size are part of the key, so a file changed in place is read again, while
    // showing the same state twice keeps the running read or its value.
    Key key {entry->url(), entry->modified(), entry->size()};
    if (m_key == key)
        return;
    ++m_revision;
    CancelSource old = std::exchange(m_task, CancelSource());
    m_value.reset();
    m_key = std::move(key);
    m_reading = true;
    spawn(readFor(QPointer(this), m_revision, entry->url(), entry->contentType(), m_read, m_task.token()),
          "InspectorMediaDetails.read");
    // Cancelled last, so whatever the cancellation sets off already finds the new key and
    // revision.
    old.cancel();
}

void InspectorMediaDetails::cancel()
{
    ++m_revision;
    CancelSource old = std::exchange(m_task, CancelSource());
    m_reading = false;
    m_key.reset();
    m_value.reset();
    old.cancel();
}

QCoro::Task<void> InspectorMediaDetails::readFor(QPointer<InspectorMediaDetails> self, std::uint64_t revision, URL url,
                                                 std::optional<QMimeType> type, Read read, CancelToken token)
{
    // Started from the next turn of the event loop, never inside show().
    co_await sleepFor(std::chrono::milliseconds(0), token);
    if (token.isCancelled())
        co_return;
    MediaDetails details = co_await read(url, std::move(type), token);
    // The object may have been destroyed during the wait, so `self` is tested before its revision
    // is read.
    if (token.isCancelled() || !self || self->m_revision != revision)
        co_return;
    self->m_reading = false;
    // Checked again because the file can become a placeholder while it is read. Clearing the key
    // lets a later show() start over.
    if (self->m_copies.isPlaceholder(url)) {
        self->m_key.reset();
        self->m_value.reset();
        co_return;
    }
    // Stored, with reading already false, before onChange runs, so the handler sees the finished
    // state.
    self->m_value = std::move(details);
    if (self->onChange)
        self->onChange();
}

InspectorMediaDetails::Read InspectorMediaDetails::reader(Read audiovisual)
{
    return [audiovisual = std::move(audiovisual)](URL url, std::optional<QMimeType> type, CancelToken token) {
        // The reader is copied into the coroutine's own parameters, so the read does not depend on
        // this lambda staying alive.
        return readAny(audiovisual, std::move(url), std::move(type), std::move(token));
    };
}

MediaDetails InspectorMediaDetails::photoDetails(const WQImageMetadata& metadata)
{
    MediaDetails details;
    details.basic = MediaInfo::fromImageMetadata(metadata);
    MediaDetails::Photo photo;
    photo.taken = MediaDetails::dateTaken(metadata.captureDate, metadata.captureOffset);
    photo.camera = MediaDetails::camera(metadata.cameraMake, metadata.cameraModel);
    photo.lens = MediaDetails::cleaned(metadata.lensModel);
    photo.exposure = metadata.exposureTime;
    photo.aperture = metadata.aperture;
    photo.iso = metadata.iso;
    photo.focalLength = metadata.focalLength;
    photo.focalLength35mm = metadata.focalLength35mm;
    if (metadata.latitude && metadata.longitude)
        photo.location = MediaLocation::make(*metadata.latitude, *metadata.longitude);
    // An image without any camera data gets no photo part at all; a single field, such as an ISO
    // value, is enough to keep it.
    if (!(photo == MediaDetails::Photo {}))
        details.photo = std::move(photo);
    return details;
}

} // namespace vf
