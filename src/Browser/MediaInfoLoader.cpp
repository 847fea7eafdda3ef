/*
 * Takes an entry from a request through a waiting list and a bounded set of running tasks to the
 * cache. m_requested covers an entry while it waits or runs, which prevents a second read of it,
 * and m_cache takes over once the read lands. A finished read frees its slot and calls
 * startNext(), so the queue keeps itself going. canRead() is asked again at later stages because
 * an entry may stop qualifying while it waits.
 */
#include "Browser/MediaInfoLoader.h"

#include <QMimeType>

#include <algorithm>
#include <utility>

namespace vf {

namespace {

QCoro::Task<MediaInfo> readEntry(FileEntry entry, CancelToken token)
{
    return MediaInfo::read(entry.url(), entry.contentType(), std::move(token));
}

} // namespace

MediaInfoLoader::MediaInfoLoader(CopyProviders copies, Reader reader)
    : m_reader(std::move(reader))
    , m_copies(std::move(copies))
{
}

// Reads still under way find a null QPointer or a cancelled handle and touch no member.
MediaInfoLoader::~MediaInfoLoader()
{
    for (auto& [entry, task] : m_tasks)
        task->cancel();
}

MediaInfoLoader::Reader MediaInfoLoader::read()
{
    return &readEntry;
}

bool MediaInfoLoader::canRead(const FileEntry& entry, const CopyProviders& copies)
{
    if (entry.isDirectory() || entry.isSymlink())
        return false;
    if (copies.isPlaceholder(entry.url()))
        return false;
    const std::optional<QMimeType> type = entry.contentType();
    return type && (MediaInfo::isImage(*type) || MediaInfo::isAudiovisual(*type));
}

// An entry that no longer qualifies also loses its cached result and any running read.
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

// The slots are free at once, though cancelled reads may still be winding down; the handle and
// generation checks in readOne() keep those from writing.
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
        // Taken out of the map before cancel(), so anything that cancel() sets off finds the slot
        // already free.
        auto task = std::move(running->second);
        m_tasks.erase(running);
        task->cancel();
        startNext();
    }
}

// The newest request is at the back. With A to F requested in turn, A to D start at once, and the
// next free slot goes to F before E.
void MediaInfoLoader::startNext()
{
    while (m_tasks.size() < readLimit && !m_pending.empty()) {
        FileEntry entry = std::move(m_pending.back());
        m_pending.pop_back();
        if (!canRead(entry)) {
            // Forgotten here, so that a later request can queue it again.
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
    // Uses the copied providers, since the loader may have gone during the turn.
    const bool qualified = canRead(entry, copies);
    MediaInfo info;
    if (qualified) {
        try {
            info = co_await reader(entry, handle->token());
        } catch (...) {
            // A failed read counts as one that found nothing, so its slot is freed.
            info = MediaInfo{};
        }
    }
    MediaInfoLoader* self = loader.data();
    if (!self || handle->isCancelled() || self->m_generation != generation)
        co_return;
    // Cancelled reads have left above, so they cannot erase a newer read of the same entry. The
    // slot is freed before onUpdate, which may itself make requests.
    self->m_tasks.erase(entry);
    self->m_requested.erase(entry);
    if (qualified && self->canRead(entry)) {
        // Empty results are cached too, so a failed read is not repeated on each request.
        self->m_cache[entry] = info;
        if (self->onUpdate)
            self->onUpdate(entry);
        // The callback may have destroyed the loader, so the pointer is fetched again.
        self = loader.data();
        if (!self)
            co_return;
    }
    self->startNext();
}

} // namespace vf
