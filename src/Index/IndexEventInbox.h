#pragma once

#include "Index/FSEventsStream.h"
#include "Index/IndexRefreshTree.h"

#include <QUuid>

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace vf {

// Where the event stream's batches wait for the index worker: each event becomes a refresh
// request in a bounded tree; the replay after a start is gathered silently until its end; events
// after which the index cannot be trusted are kept for the worker to rebuild.
class IndexEventInbox {
public:
    static constexpr std::int64_t defaultFolderLimit = 4096;
    static constexpr std::int64_t defaultReplayEventLimit = 250'000;

    struct Delivery {
        QUuid generation;
        std::unordered_map<std::string, IndexRefresh> folders;
        std::unordered_map<std::string, std::uint64_t> folderEventIDs;
        std::uint64_t lastID = 0;
        bool historyDone = false;
        std::optional<FSEventsStream::Event> invalidation;
    };

    explicit IndexEventInbox(std::int64_t folderLimit = defaultFolderLimit,
                             std::int64_t replayEventLimit = defaultReplayEventLimit);

    void reset(const QUuid& generation, std::vector<std::string> roots, std::set<std::string> excluded = {},
               bool waitingForHistory = false, bool canRebuildOnDrop = true);
    void exclude(std::set<std::string> excluded);
    // From the stream's thread; true when the worker must now schedule one take().
    bool append(const std::vector<FSEventsStream::Event>& events, const std::optional<QUuid>& generation);
    std::optional<Delivery> take();

    std::int64_t folderLimit() const noexcept { return m_folderLimit; }
    std::int64_t replayEventLimit() const noexcept { return m_replayEventLimit; }

private:
    struct Pending {
        QUuid generation = QUuid::createUuid();
        std::vector<std::string> roots;
        std::set<std::string> excluded;
        IndexRefreshTree tree;
        std::int64_t replayedEvents = 0;
        std::uint64_t lastID = 0;
        bool historyDone = false;
        std::optional<FSEventsStream::Event> invalidation;
        bool scheduled = false;
        bool waitingForHistory = false;
        bool canRebuildOnDrop = true;
    };

    std::mutex m_mutex;
    Pending m_pending;
    std::int64_t m_folderLimit;
    std::int64_t m_replayEventLimit;
};

} // namespace vf
