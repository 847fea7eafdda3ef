/*
 * Gathers file events into one pending record under a mutex and hands it over whole. reset()
 * starts a generation, append() merges batches into the tree and says when a take() is due, and
 * take() empties the record. The scheduled flag joins the two: batches that arrive before the
 * take() add to the same delivery.
 */
#include "Index/IndexEventInbox.h"

#include <algorithm>

namespace vf {

IndexEventInbox::IndexEventInbox(std::int64_t folderLimit, std::int64_t replayEventLimit)
    : m_folderLimit(std::max<std::int64_t>(1, folderLimit))
    , m_replayEventLimit(std::max<std::int64_t>(1, replayEventLimit))
{
}

void IndexEventInbox::reset(const QUuid& generation, std::vector<std::string> roots, std::set<std::string> excluded,
                            bool waitingForHistory, bool canRebuildOnDrop)
{
    std::lock_guard lock(m_mutex);
    m_pending.tree.removeAll();
    m_pending.replayedEvents = 0;
    m_pending.lastID = 0;
    m_pending.historyDone = false;
    m_pending.invalidation.reset();
    // A take() scheduled before the reset now finds nothing, unless a new batch has been scheduled
    // since.
    m_pending.scheduled = false;
    m_pending.generation = generation;
    m_pending.roots = std::move(roots);
    m_pending.excluded = std::move(excluded);
    m_pending.waitingForHistory = waitingForHistory;
    m_pending.canRebuildOnDrop = canRebuildOnDrop;
}

void IndexEventInbox::exclude(std::set<std::string> excluded)
{
    std::lock_guard lock(m_mutex);
    m_pending.excluded = std::move(excluded);
}

bool IndexEventInbox::append(const std::vector<FSEventsStream::Event>& events, const std::optional<QUuid>& generation)
{
    if (events.empty())
        return false;
    std::lock_guard lock(m_mutex);
    Pending& p = m_pending;
    if (generation && *generation != p.generation)
        return false;
    // Collapsing at twice the limit spares a collapse on nearly every insert once the limit is
    // reached: with 4096 folders it waits for 8192, and the check after the loop handles what
    // remains above 4096.
    const std::int64_t threshold = m_folderLimit * 2;
    auto invalidate = [&p](const FSEventsStream::Event& event) {
        // Further drops are then handled as ordinary events, until reset() or the end of the
        // history allows a rebuild again.
        p.canRebuildOnDrop = false;
        p.invalidation = event;
    };
    for (const FSEventsStream::Event& event : events) {
        // Runs ahead of every filter, so events that are skipped or excluded advance the ID too.
        p.lastID = std::max(p.lastID, event.id);
        if (event.isHistoryDone()) {
            p.historyDone = true;
            continue;
        }
        if (event.invalidatesIndex()) {
            p.invalidation = event;
            // During the replay the gathered folders are discarded; in live operation they stay
            // and travel with the invalidation.
            if (p.waitingForHistory)
                p.tree.removeAll();
            continue;
        }
        if (p.waitingForHistory) {
            if (p.invalidation)
                continue;
            if (event.droppedEvents() && p.canRebuildOnDrop) {
                invalidate(event);
                p.tree.removeAll();
                continue;
            }
            // Excluded paths count as well, since they are filtered further down. With a limit of
            // 250,000 the 250,001st event invalidates.
            if (!p.historyDone && p.canRebuildOnDrop && ++p.replayedEvents > m_replayEventLimit) {
                invalidate(event);
                p.tree.removeAll();
                continue;
            }
        } else if (event.droppedEvents() && p.canRebuildOnDrop) {
            invalidate(event);
            continue;
        }
        std::string_view path = event.path;
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        if (IndexRefresh::isExcluded(path, p.excluded))
            continue;
        const auto [folder, refresh] = IndexRefresh::request(event, path, p.roots);
        p.tree.insert(folder, refresh, event.id);
        if (p.tree.count() >= threshold)
            p.tree.collapse(p.roots, m_folderLimit);
    }
    if (p.tree.count() > m_folderLimit)
        p.tree.collapse(p.roots, m_folderLimit);
    // An invalidation ends the silence early, so the worker need not wait for the rest of the
    // replay.
    if (p.waitingForHistory && !p.historyDone && !p.invalidation)
        return false;
    if (p.scheduled)
        return false;
    p.scheduled = true;
    return true;
}

std::optional<IndexEventInbox::Delivery> IndexEventInbox::take()
{
    IndexRefreshTree tree;
    Delivery delivery;
    {
        std::lock_guard lock(m_mutex);
        Pending& p = m_pending;
        if (!p.scheduled)
            return std::nullopt;
        if (p.historyDone) {
            p.waitingForHistory = false;
            p.canRebuildOnDrop = true;
        }
        delivery.generation = p.generation;
        std::swap(tree, p.tree);
        delivery.lastID = std::exchange(p.lastID, 0);
        delivery.historyDone = std::exchange(p.historyDone, false);
        delivery.invalidation = std::exchange(p.invalidation, std::nullopt);
        p.replayedEvents = 0;
        p.scheduled = false;
    }
    // Done on the swapped-out tree after the lock is released, so append() is not held up
    // meanwhile.
    auto collected = tree.collectDelivery();
    delivery.folders = std::move(collected.folders);
    delivery.folderEventIDs = std::move(collected.folderEventIDs);
    return delivery;
}

} // namespace vf
