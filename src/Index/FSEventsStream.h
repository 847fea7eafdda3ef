#pragma once

#include "Platform/FileEventStream.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

// The index's subscription to file-system events under its roots; the only part of the index
// that talks to the platform's event layer. Linux keeps no event history: a start from an
// earlier launch's ID is answered by a deep scan of each root instead of a replay.
class FSEventsStream {
public:
    // The flag bits the index reads; the stream produces those of FileEventStream. Linux keeps
    // no history, so user-dropped and wrapped IDs never happen, nor can links be told apart.
    struct Flag : FileEventStream::Flag {
        static constexpr std::uint32_t userDropped = 0x2;
        static constexpr std::uint32_t eventIdsWrapped = 0x8;
        static constexpr std::uint32_t itemIsSymlink = 0x40000;
    };

    struct Event {
        std::string path;   // bytes, as reported
        std::uint32_t flags = 0;
        std::uint64_t id = 0;

        bool mustScanSubdirectories() const noexcept { return flags & 0x7; }
        bool invalidatesIndex() const noexcept { return flags & 0x28; }
        bool droppedEvents() const noexcept { return flags & 0x6; }
        bool isHistoryDone() const noexcept { return flags & Flag::historyDone; }
        friend bool operator==(const Event&, const Event&) = default;
    };
    using Handler = std::function<void(std::vector<Event>)>;

    // Receives the batches of the next start (a running stream keeps the one it started with),
    // on the stream's own thread.
    Handler handler;

    FSEventsStream();
    ~FSEventsStream();

    bool start(const std::vector<std::string>& paths, std::optional<std::uint64_t> since, double latency = 0.4);
    void stop();
    static std::uint64_t currentEventID();
    static void advanceEventIDs(std::uint64_t past);

    // Folders never watched; folders (by path, or by name as the store's noise rules say) watched
    // last when the budget is short.
    void setExcluded(std::set<std::string> paths);
    void setNoise(std::set<std::string> paths);
    std::vector<std::string> unwatchedRoots() const;

    // A catch-up from an earlier launch that reads every folder watches each one just before
    // reading it, instead of a walk of its own at start (when `expectedFolders` fits the watch
    // budget with room to spare, FileEventStream::alongFolderLimit(); 0 turns it off). Set
    // before start().
    void setWatchingAlongReads(std::int64_t expectedFolders);
    bool isWatchingAlongReads() const;
    void watchBeforeReading(std::string_view path, int folder = -1);
    // After the catch-up; one that stopped early has the rest watched now and reads it again.
    void endWatchingAlongReads(bool everyFolderRead);

    FileEventStream& platformStream() noexcept { return m_stream; }
    bool isOwnThread() const { return m_stream.isOwnThread(); }

private:
    FileEventStream m_stream;
};

} // namespace vf
