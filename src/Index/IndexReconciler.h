#pragma once

#include "Index/BulkDirectoryReader.h"
#include "Index/IndexChanges.h"
#include "Index/IndexConfig.h"
#include "Index/IndexEarlyReads.h"
#include "Index/IndexRefreshPass.h"
#include "Index/IndexStore.h"
#include "Index/ScannedItem.h"

#include <cstdint>
#include <atomic>
#include <chrono>
#include <memory>
#include <functional>
#include <unordered_map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vf {

// One folder's listing as read from disk.
struct FolderListing {
    std::vector<ScannedItem> items;
    std::string names;
    std::vector<bool> ownNoise;
    std::optional<std::set<std::string>> selectedNames;   // a partial listing: only these were read
    std::string prefix;                                   // the folder's path and one "/"
};

// A listing read ahead of its turn, or the errno its read gave.
struct PrefetchedFolder {
    int error = 0;
    std::optional<FolderListing> listing;
};

// Brings the store back in line with the disk for one refresh request: lists the folder (and
// for a deep request everything below it), pairs each listing with the stored children and
// updates the store under its write lock, recording what changed in the pass.
class IndexReconciler {
public:
    using Folder = IndexRefreshPass::Folder;
    using ReadDirectory = std::function<int(const std::string& path, std::vector<ScannedItem>& items, std::string& names,
                                            BulkDirectoryReader::ReadBuffer& buffer,
                                            const BulkDirectoryReader::ShouldStop& shouldStop,
                                            const BulkDirectoryReader::ReadOptions& options)>;
    using ReadItem = std::function<int(const std::string& path, std::vector<ScannedItem>& items, std::string& names)>;

    // The outcome of one folder.
    struct FolderChanges {
        bool wasPartial = false;
        bool changed = false;
        bool nonNoiseChanged = false;
        IndexChanges paths;
        std::vector<ScannedItem> additions;
        std::vector<bool> additionNoise;
        // Per listed item, in the listing's order: the stored child it paired with, or -1 for
        // the next of the additions. Empty when the folder had no stored children.
        std::vector<std::int32_t> listedOrder;
        std::vector<Folder> newFolders;        // to be read in full: just added, or never read
        std::vector<Folder> existingFolders;   // read before
        // The folder's name now holds another object: its parent is listed to pick that up.
        std::optional<Folder> parentToList;

        bool needsPath() const { return paths.paths.has_value(); }
    };

    BulkDirectoryReader::ReadBuffer readBuffer;
    ReadDirectory readDirectory;
    ReadItem readItem;
    std::function<bool()> shouldStopRefresh;
    // Listings read ahead at once; one per performance core.
    int readAheadWorkers = 1;
    // Folders read while the store was loading: a deep walk takes a folder's listing from here
    // when it was read as the object the store holds, instead of reading it again.
    std::shared_ptr<IndexEarlyReads> earlyReads;

    // Reads from disk, folders opened without following links.
    static IndexReconciler onDisk(std::function<bool()> shouldStop);

    // Returns whether any folder's reconciliation changed the store.
    bool refreshFolder(std::int32_t id, const std::string& path, bool deep,
                       const std::optional<std::set<std::string>>& names, IndexStore& store,
                       const IndexConfig& config, IndexRefreshPass& pass);

    // One folder; none when it could not be read.
    std::optional<FolderChanges> readFolder(std::int32_t id, const std::string& path,
                                            const std::optional<std::set<std::string>>& selectedNames,
                                            std::optional<PrefetchedFolder> prefetched, bool allPathsChanged,
                                            IndexStore& store, const IndexConfig& config, IndexRefreshPass& pass);
    // How a listed item differs from the stored entry it pairs with.
    enum class Difference { none, replaced, file, folderTime };
    static Difference differenceOf(const ScannedItem& item, std::int32_t stored, bool noise, bool hidden,
                                   bool excluded, const IndexStore::Storage& s);
    // Under the read lock: whether the listing matches the stored children exactly (names,
    // kinds, sizes and times), and the stored subfolders that are still the same folders.
    // A stored subfolder whose listed date differs, with that date.
    struct FolderTime {
        std::int32_t id = -1;
        std::uint32_t mtime = 0;
        std::string path;
    };
    struct Comparison {
        bool same = false;
        std::vector<Folder> subfolders;
        std::vector<std::uint32_t> subfolderKeys;   // their file keys, to open them by
        std::vector<BulkDirectoryReader::FolderIdentity> subfolderIdentities;   // as the listing saw them
        // When subfolders' dates are all that differ (about half the folders a catch-up finds
        // changed: a file made in a folder dates the folder): those dates, else empty.
        std::vector<FolderTime> folderTimes;
    };
    static Comparison compareWithStore(const FolderListing& listing, std::int32_t id, const IndexStore::Storage& s,
                                       const IndexConfig& config);
    // Under the write lock: a folder whose comparison found only subfolders' dates changed is
    // brought in line by setting them, as reconcile() would. None when the store no longer holds
    // what was compared (the folder is then read in full).
    static std::optional<FolderChanges> setFolderTimes(std::int32_t id, const std::string& path,
                                                       const std::vector<FolderTime>& times,
                                                       std::vector<Folder> subfolders, bool allPathsChanged,
                                                       IndexStore& store);
    // Removes a folder found gone (or, when `replaced`, something else under its name).
    static FolderChanges removeGone(std::int32_t id, const std::string& path, bool replaced, bool allPathsChanged,
                                    IndexStore& store);
    // Under the write lock: pairs the listing with the stored children and updates them.
    static void reconcile(const FolderListing& listing, std::int32_t id, IndexStore::Storage& storage,
                          const IndexConfig& config, FolderChanges& changes);

private:
    struct Work {
        Folder folder;
        bool deep = false;
    };
    struct Batch;

    using Skips = std::shared_ptr<const BulkDirectoryReader::MountSkips>;

    bool stopping() const { return shouldStopRefresh && shouldStopRefresh(); }
    // The network and FUSE mount points not to stat into, from a mount table at most a second old.
    Skips mountSkips();
    // How a stored folder is opened again: the object the store holds (by file key), through a
    // link only for a root, past network mount points.
    static BulkDirectoryReader::ReadOptions readOptions(const IndexStore::Storage& s, std::int32_t id,
                                                        const BulkDirectoryReader::MountSkips* skips);
    static std::vector<BulkDirectoryReader::ReadOptions> readOptions(const std::vector<Folder>& folders,
                                                                     const IndexStore& store,
                                                                     const BulkDirectoryReader::MountSkips* skips);
    // A deep read on many threads: folders are listed and compared with the store under its
    // read lock in parallel; only the ones that differ are reconciled, here, in path order.
    bool refreshDeep(std::int32_t id, const std::string& path, IndexStore& store, const IndexConfig& config,
                     IndexRefreshPass& pass);
    // One folder's listing for a deep walk: taken from the early reads, or read now.
    int listFolder(const std::string& path, const BulkDirectoryReader::ReadOptions& options,
                   BulkDirectoryReader::ReadBuffer& buffer, std::vector<ScannedItem>& items, std::string& names);
    struct Walked;
    Walked walkUnchanged(const std::vector<Folder>& from, const IndexStore& store, const IndexConfig& config,
                         const IndexRefreshPass& pass, const BulkDirectoryReader::MountSkips* skips);
    static std::vector<Folder> selectPrefetchCandidates(const std::vector<Work>& from, std::int32_t rootID,
                                                        bool rootHasNames, const IndexRefreshPass& pass,
                                                        const std::unordered_map<std::int32_t, PrefetchedFolder>& excluding);
    // Lists the folders on `workers` plain threads; results land at their folder's index.
    void readPrefetchBatch(const std::vector<Folder>& folders,
                           const std::vector<BulkDirectoryReader::ReadOptions>& options, int workers,
                           std::vector<BulkDirectoryReader::ReadBuffer>& buffers,
                           std::vector<std::optional<PrefetchedFolder>>& results, std::atomic<bool>& cancelled) const;
    void prefetchFolders(Work& current, std::vector<Work>& stack, std::int32_t rootID, bool rootHasNames,
                         const IndexRefreshPass& pass, const IndexStore& store,
                         const BulkDirectoryReader::MountSkips* skips,
                         std::vector<BulkDirectoryReader::ReadBuffer>& buffers,
                         std::unordered_map<std::int32_t, PrefetchedFolder>& into) const;

    Skips m_skips;
    std::chrono::steady_clock::time_point m_skipsRead;
    // The deep walk's listing buffers, kept across calls: a sweep walks many small subtrees, and
    // fresh zeroed buffers for each cost more than reading them.
    std::vector<BulkDirectoryReader::ReadBuffer> m_walkBuffers;
};

} // namespace vf
