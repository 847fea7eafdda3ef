#pragma once

#include "Browser/BrowserOrdering.h"
#include "Browser/DirectoryReader.h"
#include "Browser/ListingUpdate.h"
#include "Browser/PaneTask.h"
#include "Model/ApplicationsFolders.h"
#include "Model/Listing.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vf {

// Runs one folder read at a time for one owner and decides which results still count: every new
// read moves the generation on and cancels the read before it, and an outcome is handed over only
// while its generation is current and its task was not cancelled. Entries come with their name
// keys, made away from the main thread. Main thread only.
class DirectoryReadSession : public QObject {
public:
    // The whole listing (or, for a progressive read, what its last batch adds), or the error that
    // ended the read.
    using Outcome = std::expected<ListingUpdate, std::exception_ptr>;
    // What one batch of a progressive read adds to the listing handed over before.
    using Progress = std::function<void(ListingUpdate batch, std::int64_t generation)>;
    using Receive = std::function<void(Outcome outcome, std::int64_t generation)>;

    // A read that listed at least this many entries hands the memory it freed back to the
    // system once it ended. The trim holds the heap's lock while it walks every free block, and
    // the GUI thread allocates from that heap: after a small read, which freed next to nothing,
    // it only stalled the window (for seconds on a busy machine with a big heap).
    static constexpr std::size_t kEntriesWorthGivingBack = 10'000;

    // The state of a progressive read, where it runs.
    struct Stream;
    // Keeps the running progressive read from merging further batches while it lasts (see
    // pause()); the read goes on once it is released or dropped.
    class Pause {
    public:
        Pause() = default;
        Pause(Pause&& other) noexcept
            : m_release(std::exchange(other.m_release, nullptr)), m_stream(std::exchange(other.m_stream, {}))
        {
        }
        Pause& operator=(Pause&& other) noexcept
        {
            if (this != &other) {
                release();
                m_release = std::exchange(other.m_release, nullptr);
                m_stream = std::exchange(other.m_stream, {});
            }
            return *this;
        }
        ~Pause() { release(); }
        explicit operator bool() const noexcept { return bool(m_release); }
        void release()
        {
            if (auto release = std::exchange(m_release, nullptr))
                release();
        }

    private:
        friend class DirectoryReadSession;
        std::function<void()> m_release;
        // The read it holds: only that read takes an order through it.
        std::weak_ptr<Stream> m_stream;
    };

    explicit DirectoryReadSession(DirectoryReader reader);
    // The running read is cancelled and delivers nothing.
    ~DirectoryReadSession() override;

    const DirectoryReader& reader() const noexcept { return m_reader; }
    std::int64_t generation() const noexcept { return m_generation; }
    // The running read; none when idle or once the read delivered its outcome.
    const std::shared_ptr<PaneTask>& task() const noexcept { return m_task; }

    // Drops everything the running read would still deliver.
    void invalidate();
    // Batches the running progressive read took from the loader so far, handed over or not; none
    // without such a read. Every entry the loader had read is in these or in the one it reads.
    std::optional<std::uint64_t> batchesTaken() const;
    // The order the running read (or the last one) delivers its entries in.
    const std::optional<BrowserOrdering::Snapshot>& sortedBy() const noexcept { return m_sortedBy; }

    // Pauses the running progressive read between two batches: once every batch it took is
    // merged and handed over, the listing handed over so far is the whole of what it merged. An
    // empty pause when there is no such read, or once its complete batch was merged.
    QCoro::Task<Pause> pause();
    // Takes the paused read into the order `facts` prepares (BrowserOrdering::prepare of the
    // listing handed over, in its order; `order` is its new order), for the batches still to
    // come, away from this thread; the read goes on once the pause is released. False when the
    // read cannot be taken there: it stays in its order then.
    QCoro::Task<bool> reorder(const Pause& pause, std::shared_ptr<const BrowserOrdering::Prepared> facts,
                              std::shared_ptr<const std::vector<std::size_t>> order);

    // Starts a read of the folder and returns its task. With `sortedBy` the delivered entries are
    // in that order. A progressive read (only with an order and a progress function) hands what
    // every batch adds to `progress` (the first batch is the listing so far) and what the last one
    // adds to `receive`, each in a turn of its own. Off the owner's thread, each batch is keyed
    // and sorted as soon as it is read, beside the merge of the one before; the merges run in the
    // order read, each handed over as soon as it is done, without waiting for the owner; while
    // two are merged the next is read, and no more. `receive` gets the outcome at most once. With
    // `invalidateCopy` the reader is told to list a copy afresh first (even when the read is then
    // dropped); with `after` the read waits for that task first.
    std::shared_ptr<PaneTask> load(URL folder, bool showHidden, ApplicationsFolders applications, bool invalidateCopy,
                                   std::optional<BrowserOrdering::Snapshot> sortedBy, std::shared_ptr<PaneTask> after,
                                   bool progressive, Progress progress, Receive receive);

private:
    struct Request {
        URL folder;
        bool showHidden = false;
        ApplicationsFolders applications;
        bool invalidateCopy = false;
        std::optional<BrowserOrdering::Snapshot> sortedBy;
        std::shared_ptr<PaneTask> after;
        bool progressive = false;
        Progress progress;
        Receive receive;
    };

    static QCoro::Task<void> run(QPointer<DirectoryReadSession> self, DirectoryReader reader,
                                 std::shared_ptr<PaneTask> task, std::int64_t generation, Request request);
    static QCoro::Task<ListingUpdate> readWhole(DirectoryReader reader, std::shared_ptr<PaneTask> task,
                                                Request request);
    static QCoro::Task<Pause> whenMerged(QPointer<DirectoryReadSession> self, std::shared_ptr<Stream> stream,
                                         std::shared_ptr<PaneTask> task, std::int64_t generation);
    static QCoro::Task<bool> reorderPaused(QPointer<DirectoryReadSession> self, std::shared_ptr<Stream> stream,
                                           std::shared_ptr<PaneTask> task, std::int64_t generation,
                                           std::shared_ptr<const BrowserOrdering::Prepared> facts,
                                           std::shared_ptr<const std::vector<std::size_t>> order);
    static QCoro::Task<ListingUpdate> stream(QPointer<DirectoryReadSession> self, DirectoryReader reader,
                                       std::shared_ptr<PaneTask> task, std::int64_t generation, Request request);

    DirectoryReader m_reader;
    std::int64_t m_generation = 0;
    std::shared_ptr<PaneTask> m_task;
    std::optional<BrowserOrdering::Snapshot> m_sortedBy;
    std::weak_ptr<Stream> m_stream;   // of the running progressive read
};

} // namespace vf
