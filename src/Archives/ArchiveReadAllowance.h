#pragma once

#include "Platform/Cancel.h"

#include <QUuid>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

namespace vf {

// At most two archive reads of one class at a time, first come first served. Reads run on
// their own threads (the worker exchange blocks), so entering blocks that thread.
class ArchiveReadAllowance {
public:
    static constexpr int limit = 2;

    // Member contents read into memory, listings, surveys, members streamed to a destination.
    static ArchiveReadAllowance& contents();
    static ArchiveReadAllowance& listings();
    static ArchiveReadAllowance& surveys();
    static ArchiveReadAllowance& copies();

    ArchiveReadAllowance() = default;
    ArchiveReadAllowance(const ArchiveReadAllowance&) = delete;
    ArchiveReadAllowance& operator=(const ArchiveReadAllowance&) = delete;

    // Returns once the id holds a slot. Throws Cancelled when the token is cancelled at the call
    // or while waiting, when the id already holds or awaits a slot, or on cancel(id).
    void enter(const QUuid& id, const CancelToken& token = {});
    // A waiting id fails; a holder keeps its slot.
    void cancel(const QUuid& id);
    // Frees the slot for the longest-waiting read.
    void leave(const QUuid& id);

    int activeCount() const;
    int waitingCount() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<QUuid> m_active;
    std::deque<QUuid> m_waiting;
    std::set<QUuid> m_cancelled;
};

} // namespace vf
