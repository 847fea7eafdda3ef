/*
 * Wraps the platform's file-event stream for the index: calls pass straight through, except that
 * batches are rebuilt as this class's own events and the store's noise names are added to the
 * caller's noise paths. Folder rules and the handler have to be in place before a start.
 */
#include "Index/FSEventsStream.h"

#include "Index/IndexStore.h"
#include "Support/MountPoints.h"

namespace vf {

FSEventsStream::FSEventsStream()
{
    // Even with no paths given, this installs the rule by name, so a start without a setNoise()
    // call still knows the noise folders.
    setNoise({});
}

void FSEventsStream::setWatchingAlongReads(std::int64_t expectedFolders)
{
    m_stream.setWatchingAlongReads(expectedFolders);
}

bool FSEventsStream::isWatchingAlongReads() const
{
    return m_stream.isWatchingAlongReads();
}

void FSEventsStream::watchBeforeReading(std::string_view path, int folder)
{
    m_stream.watchBeforeReading(path, folder);
}

void FSEventsStream::endWatchingAlongReads(bool everyFolderRead)
{
    m_stream.endWatchingAlongReads(everyFolderRead);
}

FSEventsStream::~FSEventsStream()
{
    stop();
}

bool FSEventsStream::start(const std::vector<std::string>& paths, std::optional<std::uint64_t> since, double latency)
{
    stop();
    m_stream.setMountPoints(MountPoints::current());
    // Copied into the callback, which runs on the stream's thread and so does not read the member
    // while another thread assigns it.
    Handler receiver = handler;
    return m_stream.start(paths, since, latency, [receiver](std::vector<FileEventStream::Event> batch) {
        if (!receiver)
            return;
        std::vector<Event> events;
        events.reserve(batch.size());
        for (auto& event : batch)
            events.push_back(Event{std::move(event.path), event.flags, event.id});
        receiver(std::move(events));
    });
}

void FSEventsStream::stop()
{
    m_stream.stop();
}

std::uint64_t FSEventsStream::currentEventID()
{
    return FileEventStream::currentEventID();
}

void FSEventsStream::advanceEventIDs(std::uint64_t past)
{
    FileEventStream::advanceEventIDs(past);
}

void FSEventsStream::setExcluded(std::set<std::string> paths)
{
    m_stream.setExcluded(std::move(paths));
}

void FSEventsStream::setNoise(std::set<std::string> paths)
{
    m_stream.setNoise([paths = std::move(paths)](std::string_view path, std::string_view name) {
        // The name is tested first; the path is copied into a string just for folders whose name
        // is not noise.
        return IndexStore::Storage::isNoiseFolder(name) || paths.contains(std::string(path));
    });
}

std::vector<std::string> FSEventsStream::unwatchedRoots() const
{
    return m_stream.unwatchedRoots();
}

} // namespace vf
