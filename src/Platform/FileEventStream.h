#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

// Recursive change events for whole folder trees over inotify: one inotify instance per stream,
// read on its own thread, "vf-fsevents" unless named otherwise (never the GUI thread's hub, so a busy window cannot
// make it overflow), watches kept as a tree that follows renames, events merged per path and
// kind and handed over in batches. A new folder is reported only once it and everything below
// it are watched, so a file made right after mkdir is never missed.
class FileEventStream {
public:
    struct Flag {
        static constexpr std::uint32_t mustScanSubDirs = 0x1;
        static constexpr std::uint32_t kernelDropped = 0x4;
        static constexpr std::uint32_t historyDone = 0x10;
        static constexpr std::uint32_t rootChanged = 0x20;
        static constexpr std::uint32_t itemIsFile = 0x10000;
        static constexpr std::uint32_t itemIsDir = 0x20000;
    };
    struct Event {
        std::string path;   // bytes
        std::uint32_t flags = 0;
        std::uint64_t id = 0;
        friend bool operator==(const Event&, const Event&) = default;
    };
    // Called on the stream's reader thread, one batch at a time, never after stop() returned.
    using Handler = std::function<void(std::vector<Event>)>;

    FileEventStream();
    ~FileEventStream();
    FileEventStream(const FileEventStream&) = delete;
    FileEventStream& operator=(const FileEventStream&) = delete;

    // Watches the trees under paths and reports a batch once events pause briefly, and at most
    // `latency` seconds after its first event (EventBatchTiming). With `since`
    // from this process only a history-done event follows; from an earlier launch (no history
    // exists here) one must-scan event per root comes first. False when inotify or a root's
    // watch cannot be had. A running stream is stopped first.
    bool start(const std::vector<std::string>& paths, std::optional<std::uint64_t> since, double latency,
               Handler handler);
    void stop();
    // Whether the caller runs on one of the stream's threads (the handler does): stop() joins
    // them, so whatever the handler may end last must not stop the stream there.
    bool isOwnThread() const;

    // Folders (and what lies below them) never watched.
    void setExcluded(std::set<std::string> paths);
    // Folders below a root for which it holds are neither watched nor walked. May change while
    // the stream runs (see unwatchFolder and watchFolderAgain); called under the stream's lock on
    // any of its threads, so it must not call the stream.
    void setExcludedWhen(std::function<bool(std::string_view path)> isExcluded);
    // For the next start: the names of the reading and the walking thread (15 bytes at most).
    void setThreadNames(std::string reader, std::string walker);
    // For the next start: at most this many watches (0: the whole watchBudget()).
    void setWatchLimit(std::int64_t limit);
    // For the next start: a batch is handed over `latency` after its first event, not at the
    // first pause, so a burst of many steps stays one batch.
    void setHoldsWholeLatency(bool holds);

    // On a running stream, a tree more or less without a restart. addRoot watches the root now
    // (false when that watch cannot be had) and walks the folders below it on the stream's
    // thread, then reports the root with mustScanSubDirs: what changed before that is read again.
    bool addRoot(const std::string& path);
    // A root inside another root's tree is then watched again as part of that tree.
    void removeRoot(const std::string& path);
    // Removes the watches of a folder below a root and of everything under it (now excluded).
    void unwatchFolder(std::string_view path);
    // Watches a folder below a root, whose parent is watched, and what lies below it, on the
    // stream's thread, then reports it like a new folder (no longer excluded).
    void watchFolderAgain(std::string_view path);
    // Folders watched last when the budget is short (build output, caches).
    void setNoise(std::function<bool(std::string_view path, std::string_view name)> isNoise);
    // The mount points known now: never stat'd, walked or watched below the roots (a dead network
    // server must not hang the walk; other file systems are listed by the index, not entered).
    void setMountPoints(std::set<std::string> paths);
    // For the next start, when it is from an earlier launch (every root is then reported for a
    // deep scan): folders below the roots are not walked at start but watched one by one through
    // watchBeforeReading() as the caller's catch-up reads them, so the start costs one walk, not
    // two. Only taken when `expectedFolders` (0: never) and the roots stay below
    // alongFolderLimit(), since such watches come in the caller's order, not visible folders
    // first, should the budget run out. `readsEveryFolder`: the caller reads the whole tree right
    // after any start (a folder scan), so the mode is taken without a catch-up too.
    void setWatchingAlongReads(std::int64_t expectedFolders, bool readsEveryFolder = false);
    // Whether folders are being watched along the caller's reads.
    bool isWatchingAlongReads() const;
    // Watches a folder whose parent is watched, before the caller reads it: whatever changes in
    // it after the read is then reported. From any thread; nothing outside that mode. `folder`,
    // when not -1, is the folder as the caller opened it for the read: the watch is then added
    // through it, from a working directory the calling thread takes for itself (and leaves in
    // the last folder watched), so only from a thread that ends with its walk.
    void watchBeforeReading(std::string_view path, int folder = -1);
    // Ends that mode. A catch-up that did not read every folder has the rest watched by a walk
    // now; it must read them again afterwards.
    void endWatchingAlongReads(bool everyFolderRead);
    // Tops of the subtrees left without watches, in the order they were passed over.
    std::vector<std::string> unwatchedRoots() const;
    bool isWatched(std::string_view path) const;
    std::size_t watchCount() const;
    // The watched folders at or below a path.
    std::size_t watchCount(std::string_view below) const;

    // Wall-clock nanoseconds, strictly increasing within the process.
    static std::uint64_t currentEventID();
    // Makes every later ID larger than `past` (an ID saved by an earlier launch).
    static void advanceEventIDs(std::uint64_t past);
    // The per-user inotify watch limit (the lower of the system's and the namespace's).
    static std::int64_t userWatchLimit();
    // Half of userWatchLimit().
    static std::int64_t watchBudget();
    // The folders a catch-up may watch along its reads: the budget less a sixteenth, room for
    // the folders made since the caller last counted them. A tree the budget fits only that
    // tightly is walked first instead, visible folders first.
    static std::int64_t alongFolderLimit();

    // For tests: stops reading the descriptor (the kernel's queue fills up) until resumed.
    void setReadingPausedForTesting(bool paused);
    // For tests: called just before a new folder is reported.
    void setNewFolderHookForTesting(std::function<void(const std::string& path)> hook);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vf
