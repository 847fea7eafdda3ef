#include "Browser/MediaInfoLoader.h"

#include "NativeReaders/WQImageReader.h"
#include "Support/OwnThread.h"

#include <QMimeType>

#include <algorithm>

namespace vf {

namespace {

bool isMediaType(const QString& name)
{
    return name.startsWith(QLatin1String("image/")) || name.startsWith(QLatin1String("audio/"))
        || name.startsWith(QLatin1String("video/"));
}

bool conformsToMedia(const QMimeType& type)
{
    if (!type.isValid())
        return false;
    if (isMediaType(type.name()))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), isMediaType);
}

bool isImage(const FileEntry& entry)
{
    const std::optional<QMimeType>& type = entry.contentType();
    if (!type || !type->isValid())
        return false;
    const auto image = [](const QString& name) { return name.startsWith(QLatin1String("image/")); };
    const QStringList ancestors = type->allAncestors();
    return image(type->name()) || std::any_of(ancestors.begin(), ancestors.end(), image);
}

// Pictures: their metadata, read without decoding pixels. Audio and video are not read yet.
QCoro::Task<MediaInfo> readMedia(FileEntry entry)
{
    if (!isImage(entry))
        co_return MediaInfo{};
    auto work = [url = entry.url()] {
        const std::expected<WQImageMetadata, NativeReadError> metadata = WQImageReader::metadataAtURL(url);
        if (!metadata || metadata->width < 1 || metadata->height < 1)
            return MediaInfo{};
        return MediaInfo::fromImageMetadata(*metadata);
    };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace

MediaInfoLoader::MediaInfoLoader(CopyProviders copies, Reader reader)
    : m_reader(std::move(reader))
    , m_copies(std::move(copies))
{
}

MediaInfoLoader::~MediaInfoLoader()
{
    for (auto& [entry, task] : m_tasks)
        task->cancel();
}

MediaInfoLoader::Reader MediaInfoLoader::read()
{
    return &readMedia;
}

bool MediaInfoLoader::canRead(const FileEntry& entry, const CopyProviders& copies)
{
    if (entry.isDirectory() || entry.isSymlink())
        return false;
    if (copies.isPlaceholder(entry.url()))
        return false;
    return entry.contentType() && conformsToMedia(*entry.contentType());
}

void MediaInfoLoader::request(const FileEntry& entry)
{
    if (!canRead(entry)) {
        invalidate(entry);
        return;
    }
    if (m_cache.contains(entry))
        return;
    if (!m_requested.insert(entry).second)
        return;
    m_pending.push_back(entry);
    startNext();
}

std::optional<MediaInfo> MediaInfoLoader::cached(const FileEntry& entry)
{
    if (!canRead(entry)) {
        invalidate(entry);
        return std::nullopt;
    }
    const auto found = m_cache.find(entry);
    if (found == m_cache.end())
        return std::nullopt;
    return found->second;
}

void MediaInfoLoader::cancelPending()
{
    ++m_generation;
    for (auto& [entry, task] : m_tasks)
        task->cancel();
    m_tasks.clear();
    m_pending.clear();
    m_requested.clear();
    m_cache.clear();
}

void MediaInfoLoader::invalidate(const FileEntry& entry)
{
    m_cache.erase(entry);
    std::erase(m_pending, entry);
    m_requested.erase(entry);
    const auto running = m_tasks.find(entry);
    if (running != m_tasks.end()) {
        auto task = std::move(running->second);
        m_tasks.erase(running);
        task->cancel();
        startNext();
    }
}

void MediaInfoLoader::startNext()
{
    while (m_tasks.size() < readLimit && !m_pending.empty()) {
        FileEntry entry = std::move(m_pending.back());
        m_pending.pop_back();
        if (!canRead(entry)) {
            m_requested.erase(entry);
            continue;
        }
        auto handle = PaneTask::make();
        m_tasks.emplace(entry, handle);
        PaneTask::start(handle, readOne(QPointer<MediaInfoLoader>(this), entry, m_copies, m_reader, m_generation, handle),
                        "MediaInfoLoader::read");
    }
}

QCoro::Task<void> MediaInfoLoader::readOne(QPointer<MediaInfoLoader> loader, FileEntry entry, CopyProviders copies,
                                           Reader reader, std::int64_t generation, std::shared_ptr<PaneTask> handle)
{
    // Begin after startNext() has stored the handle.
    co_await PaneTask::nextTurn();
    if (handle->isCancelled())
        co_return;
    const bool qualified = canRead(entry, copies);
    MediaInfo info;
    if (qualified) {
        try {
            info = co_await reader(entry);
        } catch (...) {
            // A failed read counts as one that found nothing, so its slot is freed.
            info = MediaInfo{};
        }
    }
    MediaInfoLoader* self = loader.data();
    if (!self || handle->isCancelled() || self->m_generation != generation)
        co_return;
    self->m_tasks.erase(entry);
    self->m_requested.erase(entry);
    if (qualified && self->canRead(entry)) {
        self->m_cache[entry] = info;
        if (self->onUpdate)
            self->onUpdate(entry);
        self = loader.data();
        if (!self)
            co_return;
    }
    self->startNext();
}

} // namespace vf
