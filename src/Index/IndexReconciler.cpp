/*
 * Brings the stored index in line with the disk, one folder at a time: a folder's listing is
 * paired by name with its stored children, which are then updated, removed or added to. Disk reads
 * happen outside the store's lock, on worker threads where more than one is allowed, while store
 * writes are made by the thread that runs the pass. A deep refresh walks in rounds, comparing in
 * parallel and then applying the folders that differ; other refreshes work off a stack with
 * read-ahead. Since the store may change between a read and its write, entry ids are checked again
 * inside the write. The pass object collects the changes, failures and interruption, and decides
 * which folders still need listing.
 */
#include "Index/IndexReconciler.h"

#include "Index/ChildLookup.h"
#include "Index/IndexRefresh.h"
#include "Index/IndexScanner.h"
#include "Index/IndexTimeline.h"
#include "Index/ParallelWalk.h"
#include "Support/PathText.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace vf {
namespace {

using Storage = IndexStore::Storage;
using Flag = IndexStore::Flag;
using FolderChanges = IndexReconciler::FolderChanges;

// The root is not given a second slash: "/" stays "/", while "/a" becomes "/a/". An empty path
// also gives "/".
std::string prefixOf(const std::string& path)
{
    return !path.empty() && path.back() == '/' ? path : path + "/";
}

bool hiddenOrNoise(std::uint16_t flags)
{
    return flags & (Flag::hidden | Flag::noise);
}

// Records a change; the path is built only while the record is not yet everything.
template<class PathOf>
void record(FolderChanges& changes, PathOf&& pathOf, bool descendants, bool hiddenOrNoiseFlag, bool affectsCapacity,
            bool nonNoise)
{
    // The two flags are set before the path question, so they stay right even when the path record
    // already covers everything and pathOf is not called.
    changes.changed = true;
    if (nonNoise)
        changes.nonNoiseChanged = true;
    if (changes.needsPath())
        changes.paths.insert(pathOf(), descendants, hiddenOrNoiseFlag, affectsCapacity);
}

// Bundles what one read of a folder gave. A set of selected names marks the listing as partial: a
// stored child outside that set must not be taken for deleted.
FolderListing listingOf(std::vector<ScannedItem> items, std::string names, std::optional<std::set<std::string>> selected,
                        const std::string& path)
{
    FolderListing listing;
    // Has to come before the moves below, as it reads both the items and their names.
    listing.ownNoise = Storage::ownNoise(items, names);
    listing.items = std::move(items);
    listing.names = std::move(names);
    listing.selectedNames = std::move(selected);
    listing.prefix = prefixOf(path);
    return listing;
}

// Stores the additions; false when the store refused them for capacity (their paths are then
// reported changed, so panes showing the folder read it from disk).
bool addNew(const FolderListing& listing, std::int32_t id, Storage& s, const IndexConfig& config, FolderChanges& changes,
            std::int32_t& firstAdded)
{
    // With nothing to add, firstAdded keeps the -1 its caller gave it.
    if (changes.additions.empty())
        return true;
    const auto added = s.appendChildren(changes.additions, listing.names, id, &changes.additionNoise);
    firstAdded = added.lower;
    const auto pathOf = [&](const ScannedItem& item) {
        return joined(listing.prefix, std::string_view(listing.names)
                                          .substr(static_cast<std::size_t>(item.nameOffset),
                                                  static_cast<std::size_t>(item.nameLength)));
    };
    // A range shorter than the additions means the store had no room. There are no entries whose
    // flags could be read then, so each path is recorded as neither hidden nor noise, which keeps
    // the report on the wide side.
    if (added.size() < static_cast<std::int32_t>(changes.additions.size())) {
        for (const ScannedItem& item : changes.additions)
            record(changes, [&] { return pathOf(item); }, true, false, true, true);
        return false;
    }
    for (std::size_t n = 0; n < changes.additions.size(); ++n) {
        const ScannedItem& item = changes.additions[n];
        // Entries lie in the order of the additions: with a range starting at 500, the third
        // addition (n = 2) is entry 502.
        const std::int32_t entry = added.lower + static_cast<std::int32_t>(n);
        // A mount point gets an entry like a file does, but is not queued for reading, so the
        // refresh does not cross into the other volume from here.
        if (item.isDirectory && !item.isMountPoint) {
            const std::string childPath = pathOf(item);
            if (config.noise.contains(childPath))
                s.flags[entry] |= Flag::noise;
            // An excluded folder keeps its own entry and is recorded as a change; what lies below
            // it is not read.
            if (!IndexRefresh::isExcluded(childPath, config.excluded))
                changes.newFolders.emplace_back(entry, childPath);
            record(changes, [&] { return childPath; }, true, hiddenOrNoise(s.flags[entry]), true,
                   !(s.flags[entry] & Flag::noise));
        } else {
            record(changes, [&] { return pathOf(item); }, true, hiddenOrNoise(s.flags[entry]), true,
                   !(s.flags[entry] & Flag::noise));
        }
    }
    return true;
}

// Links a folder's children in the order its listing gave them, the additions (stored from
// `firstAdded` on, in the listing's order, -1 when none) where they were listed: the next listing then pairs
// with them in order, where children stored apart from their order were looked up by name,
// folder after folder, at every start. Left as they are unless the listing covers exactly the
// children linked now.
void linkInListedOrder(std::int32_t id, const std::vector<std::int32_t>& listedOrder, std::int32_t firstAdded,
                       Storage& s)
{
    // The order is empty when the folder had no stored children before, as reconcile then returns
    // early, or when nothing was listed.
    if (listedOrder.empty())
        return;
    // Counts the chain as it stands after removals and additions. Another length than the
    // listing's means relinking would drop or invent children.
    std::size_t linked = 0;
    for (std::int32_t at = s.firstChild[id]; at >= 0; at = s.nextSibling[at])
        ++linked;
    if (linked != listedOrder.size())
        return;
    // This first round checks without writing, so a bad entry leaves the old chain whole. A -1
    // takes the next added entry: {7, -1, 9} with firstAdded 20 stands for 7, 20, 9.
    std::int32_t next = firstAdded;
    for (const std::int32_t stored : listedOrder) {
        const std::int32_t at = stored >= 0 ? stored : next++;
        if (at < 0 || at >= s.count() || s.parent[at] != id || !s.isLive(at))
            return;
    }
    // The second round starts again from the same first addition and writes the links. While
    // previous is -1 the link to write is the folder's firstChild, afterwards it is the
    // nextSibling of the child before.
    std::int32_t previous = -1;
    next = firstAdded;
    for (const std::int32_t stored : listedOrder) {
        const std::int32_t at = stored >= 0 ? stored : next++;
        (previous < 0 ? s.firstChild[id] : s.nextSibling[previous]) = at;
        previous = at;
    }
    // Ends the chain; the last child may still point at a sibling from the old order. The empty
    // case returned above, so previous is a real entry here.
    s.nextSibling[previous] = -1;
}

} // namespace

// Connects the reconciler to the real file system. The two readers are function members, so the
// rest of the code does not depend on where listings come from.
IndexReconciler IndexReconciler::onDisk(std::function<bool()> shouldStop)
{
    IndexReconciler reconciler;
    reconciler.readDirectory = [](const std::string& path, std::vector<ScannedItem>& items, std::string& names,
                                  BulkDirectoryReader::ReadBuffer& buffer, const BulkDirectoryReader::ShouldStop& stop,
                                  const BulkDirectoryReader::ReadOptions& options) {
        return BulkDirectoryReader::read(path, items, names, buffer, stop, options);
    };
    reconciler.readItem = [](const std::string& path, std::vector<ScannedItem>& items, std::string& names) {
        return BulkDirectoryReader::readItem(path, items, names);
    };
    reconciler.shouldStopRefresh = std::move(shouldStop);
    reconciler.readAheadWorkers = IndexScanner::performanceCores();
    return reconciler;
}

// The mount set is read again once it is a second old, so a run of small refreshes shares one
// reading. Callers get a shared pointer, which keeps the set alive for a long walk even if a later
// call replaces the member.
IndexReconciler::Skips IndexReconciler::mountSkips()
{
    const auto now = std::chrono::steady_clock::now();
    if (!m_skips || now - m_skipsRead >= std::chrono::seconds(1)) {
        m_skips = std::make_shared<const BulkDirectoryReader::MountSkips>(BulkDirectoryReader::MountSkips::current());
        m_skipsRead = now;
    }
    return m_skips;
}

// Tells the reader which object it should find at the path, by the file key the store holds. An id
// outside the store gets the mount skips alone.
BulkDirectoryReader::ReadOptions IndexReconciler::readOptions(const Storage& s, std::int32_t id,
                                                              const BulkDirectoryReader::MountSkips* skips)
{
    BulkDirectoryReader::ReadOptions options;
    options.skips = skips;
    if (id >= 0 && id < s.count()) {
        options.expectedKey = s.fileKey[id];
        // An entry without a parent is a root of the index, and a root may itself be reached
        // through a link. Below a root, links are not followed.
        options.followLink = s.parent[id] < 0;
    }
    return options;
}

std::vector<BulkDirectoryReader::ReadOptions> IndexReconciler::readOptions(
    const std::vector<Folder>& folders, const IndexStore& store, const BulkDirectoryReader::MountSkips* skips)
{
    // One read of the store serves the whole batch; the options keep the order of the folders, so
    // index n means the same folder in both lists.
    return store.read([&](const Storage& s) {
        std::vector<BulkDirectoryReader::ReadOptions> options;
        options.reserve(folders.size());
        for (const Folder& folder : folders)
            options.push_back(readOptions(s, folder.first, skips));
        return options;
    });
}

// Applies the cheap result of a comparison, where nothing but subfolders' dates differed, without
// needing the listing again. Gives nothing when the store no longer fits that comparison;
// refreshDeep then has readFolder list the folder afresh.
std::optional<FolderChanges> IndexReconciler::setFolderTimes(std::int32_t id, const std::string& path,
                                                              const std::vector<FolderTime>& times,
                                                              std::vector<Folder> subfolders, bool allPathsChanged,
                                                              IndexStore& store)
{
    FolderChanges changes;
    const bool held = store.write([&](Storage& s) {
        const auto holds = [&](std::int32_t e) { return e >= 0 && e < s.count() && s.isLive(e) && s.isDirectory(e); };
        if (!holds(id) || (s.flags[id] & Flag::unreadDirectory))
            return false;
        // All the checks come before the first write, so a refusal here leaves no date half
        // applied. A subfolder moved to another parent since the comparison counts as a mismatch
        // too.
        for (const FolderTime& time : times)
            if (!holds(time.id) || s.parent[time.id] != id)
                return false;
        changes.paths = allPathsChanged ? IndexChanges::all() : IndexChanges();
        for (const FolderTime& time : times) {
            const std::uint16_t flags = s.flags[time.id];
            record(changes, [&] { return time.path; }, false, hiddenOrNoise(flags), false, !(flags & Flag::noise));
            s.mtime[time.id] = time.mtime;
        }
        // The folder itself counts as changed when its allocation reading ends here, since the
        // size shown for it may then differ. The new dates alone do not affect capacity.
        if (s.finishedAllocationRead(id))
            record(changes, [&] { return path; }, false, hiddenOrNoise(s.flags[id]), true, !(s.flags[id] & Flag::noise));
        return true;
    });
    if (!held)
        return std::nullopt;
    // Handed on as already known folders, so the pass can descend into them as it would after a
    // full listing.
    changes.existingFolders = std::move(subfolders);
    return changes;
}

// Gone, or no longer a folder: it goes with everything below it.
FolderChanges IndexReconciler::removeGone(std::int32_t id, const std::string& path, bool replaced,
                                          bool allPathsChanged, IndexStore& store)
{
    FolderChanges gone;
    gone.paths = allPathsChanged ? IndexChanges::all() : IndexChanges();
    store.write([&](Storage& s) {
        // The entry may have gone while the disk was being read. The result then stays empty,
        // which the callers treat as a listing without changes.
        if (id < 0 || id >= s.count() || !s.isLive(id) || !s.isDirectory(id))
            return;
        // Flags, path and parent are all taken before the removal at the end, after which the
        // entry can no longer be asked about them.
        const std::uint16_t flags = s.flags[id];
        record(gone, [&] { return path; }, true, hiddenOrNoise(flags), true, !(flags & Flag::noise));
        // A link, a file or another folder under the name: the parent's listing adds it.
        if (replaced && s.parent[id] >= 0 && s.isLive(s.parent[id]))
            gone.parentToList = Folder{s.parent[id], IndexRefresh::splitPath(path).first};
        s.remove(id);
    });
    return gone;
}

// Gets a listing from the named items, from a read made ahead or from the disk, in that order of
// preference, and applies it in a single write. No result means the read failed or was stopped;
// pass.interrupted tells the two apart. A folder that is gone still gives a result, the one from
// removeGone.
std::optional<FolderChanges> IndexReconciler::readFolder(std::int32_t id, const std::string& path,
                                                         const std::optional<std::set<std::string>>& selectedNames,
                                                         std::optional<PrefetchedFolder> prefetched,
                                                         bool allPathsChanged, IndexStore& store,
                                                         const IndexConfig& config, IndexRefreshPass& pass)
{
    const std::string prefix = prefixOf(path);
    std::optional<FolderListing> listing;

    // A few named files of a folder are read one by one, unless one of them could change how
    // the folder is classified or names a stored subfolder.
    if (selectedNames) {
        // A build marker appearing or vanishing can change the noise of its siblings, which a
        // partial listing would not show.
        bool full = std::any_of(selectedNames->begin(), selectedNames->end(),
                                [](const std::string& name) { return Storage::isBuildMarker(name); });
        if (!full)
            full = store.read([&](const Storage& s) { return s.hasDirectoryChild(id, *selectedNames); });
        std::vector<ScannedItem> items;
        std::string names;
        // The items add up in one list with their names in one buffer, just as a directory read
        // gives them.
        for (auto name = selectedNames->begin(); !full && name != selectedNames->end(); ++name) {
            if (stopping()) {
                pass.interrupted = true;
                return std::nullopt;
            }
            // A missing item (ENOENT) is a valid answer: its name stays selected but is not
            // listed, so reconcile finds the stored child left over and removes it. Another error
            // falls back to listing the whole folder.
            const int status = readItem(prefix + *name, items, names);
            if (status == ECANCELED) {
                pass.interrupted = true;
                return std::nullopt;
            }
            if (status != 0 && status != ENOENT)
                full = true;
        }
        if (!full) {
            if (stopping()) {
                pass.interrupted = true;
                return std::nullopt;
            }
            // A folder or link under one of the names needs the full listing as well. The check
            // before the loop could not see this, as it asked the store and not the disk.
            full = std::any_of(items.begin(), items.end(),
                               [](const ScannedItem& item) { return item.isDirectory || item.isSymlink; });
            if (!full)
                listing = listingOf(std::move(items), std::move(names), selectedNames, path);
        }
    }

    if (!listing) {
        if (pass.interrupted)
            return std::nullopt;
        int status = 0;
        // A read made ahead is used as it is, its error included: a folder that failed there is
        // not tried a second time here.
        if (prefetched && prefetched->listing) {
            listing = std::move(prefetched->listing);
        } else if (prefetched) {
            status = prefetched->error;
        } else {
            std::vector<ScannedItem> items;
            std::string names;
            const Skips skips = mountSkips();
            // The options are taken in their own short read, so the store is not locked while the
            // disk works.
            const BulkDirectoryReader::ReadOptions options =
                store.read([&](const Storage& s) { return readOptions(s, id, skips.get()); });
            status = readDirectory(path, items, names, readBuffer, shouldStopRefresh, options);
            if (status == 0)
                listing = listingOf(std::move(items), std::move(names), std::nullopt, path);
        }
        // ENOTDIR says something other than a folder now stands at the path, or at a part of it,
        // so the parent has to be listed to find what replaced it. After ENOENT there is nothing
        // to look for.
        if (status == ENOENT || status == ENOTDIR)
            return removeGone(id, path, status == ENOTDIR, allPathsChanged, store);
        if (status == ECANCELED) {
            pass.interrupted = true;
            return std::nullopt;
        }
        // Other errors, such as a denied permission, leave the stored children untouched, as they
        // do not prove that anything is gone. The caller records the folder as failed.
        if (status != 0 || !listing)
            return std::nullopt;
    }

    FolderChanges changes;
    bool refused = false;
    store.write([&](Storage& s) {
        // The id was looked up before the disk was read, so it is checked again now that the write
        // holds the store.
        if (id < 0 || id >= s.count() || !s.isLive(id) || !s.isDirectory(id))
            return;
        changes.wasPartial = listing->selectedNames.has_value();
        changes.paths = allPathsChanged ? IndexChanges::all() : IndexChanges();
        // The count before any addition marks where the new entries begin; integrateNew needs it
        // after they have been appended.
        const std::int32_t before = s.count();
        // The order matters: reconcile unlinks what is gone and collects the additions, addNew
        // stores them, and then the chain can be put in listed order, as its length check expects
        // both steps to be done.
        reconcile(*listing, id, s, config, changes);
        std::int32_t firstAdded = -1;
        refused = !addNew(*listing, id, s, config, changes, firstAdded);
        if (!refused && !changes.wasPartial)
            linkInListedOrder(id, changes.listedOrder, firstAdded, s);
        s.integrateNew(before);
        // A partial listing says nothing about the folder's other children, so it cannot finish
        // the folder's allocation reading.
        if (!changes.wasPartial && s.finishedAllocationRead(id))
            record(changes, [&] { return path; }, false, hiddenOrNoise(s.flags[id]), true, !(s.flags[id] & Flag::noise));
    });
    // A store without room for these additions would have none for later ones either, so the pass
    // ends. The changes made so far are still returned and reported.
    if (refused)
        pass.interrupted = true;
    return changes;
}

// Sorts one paired child into unchanged, folder date, file values or replaced. Replaced means the
// entry is dropped and added anew, as its kind, identity or inherited flags no longer hold;
// compareWithStore and reconcile both ask here so that they cannot disagree.
IndexReconciler::Difference IndexReconciler::differenceOf(const ScannedItem& item, std::int32_t e, bool noise,
                                                          bool hidden, bool excluded, const Storage& s)
{
    const std::uint16_t flags = s.flags[e];
    // Noise is compared for folders alone, since the callers do not work it out for files. File
    // keys count when both sides have one: a 0 on either side means unknown and proves no change.
    if (item.isDirectory != bool(flags & Flag::directory) || (item.isDirectory && noise != bool(flags & Flag::noise))
        || (item.fileKey != 0 && s.fileKey[e] != 0 && item.fileKey != s.fileKey[e])
        || hidden != bool(flags & Flag::hidden) || item.isSymlink != bool(flags & Flag::symlink))
        return Difference::replaced;
    // The date of an excluded folder is ignored; otherwise it would differ at each refresh, as
    // nothing updates it.
    if (item.isDirectory)
        return excluded || item.mtime == s.mtime[e] ? Difference::none : Difference::folderTime;
    // Unknown on both sides counts as the same. If the disk gives no allocated size but the store
    // holds a known one of 4096, the file differs even with equal size and date.
    const bool allocationSame = item.allocatedSize.has_value() == !(flags & Flag::unknownAllocation)
        && (!item.allocatedSize || *item.allocatedSize == s.allocated[e]);
    return item.size == s.size[e] && allocationSame && item.mtime == s.mtime[e] ? Difference::none
                                                                                 : Difference::file;
}

// The reading counterpart of reconcile: it tells whether the folder matches, differs in
// subfolders' dates alone or needs its listing applied, and writes nothing. It also gathers the
// subfolders to walk next, with the keys and identities their reads should meet.
IndexReconciler::Comparison IndexReconciler::compareWithStore(const FolderListing& listing, std::int32_t id,
                                                              const Storage& s, const IndexConfig& config)
{
    Comparison result;
    if (id < 0 || id >= s.count() || !s.isLive(id) || !s.isDirectory(id))
        return result;
    // Whether everything but subfolders' dates matches.
    bool others = !(s.flags[id] & Flag::unreadDirectory);
    const auto nameOf = [&](const ScannedItem& item) {
        return std::string_view(listing.names)
            .substr(static_cast<std::size_t>(item.nameOffset), static_cast<std::size_t>(item.nameLength));
    };
    // Unchanged folders list in the order their children were stored; else pair by name.
    // Kept by the thread from folder to folder: a fresh one was an allocation for each.
    thread_local std::vector<std::int32_t> paired;
    paired.clear();
    paired.reserve(listing.items.size());
    // Names the store lacks may stand anywhere between, as files made since come in a listing:
    // when every stored child still pairs in its order, those are the additions (no other stored
    // name is left for them), and the folder needs no table of its children's names. Where
    // names fold, another spelling could pair: those folders always go by the table.
    const bool additionsBetween = !s.foldsNamesAt(id);
    bool added = false;
    std::int32_t at = s.firstChild[id];
    // Stored a, c against listed a, b, c pairs as a, -1, c and uses up the chain, so b is an
    // addition. Stored a, b against listed b, a leaves b over at the end, so the order changed and
    // the table must decide.
    for (const ScannedItem& item : listing.items) {
        if (at >= 0 && s.nameEquals(at, nameOf(item))) {
            paired.push_back(at);
            at = s.nextSibling[at];
        } else if (additionsBetween) {
            paired.push_back(-1);
            added = true;
        } else {
            // Leaves paired shorter than the listing, which sends the folder to the table below.
            break;
        }
    }
    if (paired.size() == listing.items.size() && at < 0) {
        others = others && !added;
    } else {
        paired.clear();
        // Each match is taken out of the table, so what remains are stored children the disk no
        // longer has. One of those, or one unmatched name, makes the folder differ.
        auto lookup = s.children(id, std::nullopt);
        for (const ScannedItem& item : listing.items) {
            const auto stored = lookup.removeValue(listing.names, static_cast<std::size_t>(item.nameOffset),
                                                   static_cast<std::size_t>(item.nameLength), s);
            others = others && stored.has_value();
            paired.push_back(stored.value_or(-1));
        }
        std::vector<std::int32_t> left;
        lookup.appendRemaining(left);
        others = others && left.empty();
    }
    // Children inherit noise and hiddenness from the folder, so the expected flags are computed
    // from both before they are compared with the stored ones.
    const bool folderNoisy = (s.flags[id] & Flag::noise) || s.isOpaquePackage(id);
    const bool folderHidden = s.flags[id] & Flag::hidden;
    // Room for every subfolder at once: grown one by one, each list was allocated and moved again.
    const auto folders = static_cast<std::size_t>(std::count_if(
        listing.items.begin(), listing.items.end(), [](const ScannedItem& item) { return item.isDirectory; }));
    if (folders > 0) {
        result.subfolders.reserve(folders);
        result.subfolderKeys.reserve(folders);
        result.subfolderIdentities.reserve(folders);
    }
    for (std::size_t n = 0; n < listing.items.size(); ++n) {
        const ScannedItem& item = listing.items[n];
        const std::int32_t e = paired[n];
        // An addition has already cleared `others`, and it has no entry to compare or descend
        // into.
        if (e < 0)
            continue;
        std::string path;
        bool noise = false;
        bool excluded = false;
        // Paths are needed for folders alone, for the noise and exclusion lists and for the walk.
        // Files skip the cost of building one.
        if (item.isDirectory) {
            path = joined(listing.prefix, nameOf(item));
            noise = folderNoisy || listing.ownNoise[n] || config.noise.contains(path);
            excluded = IndexRefresh::isExcluded(path, config.excluded);
        }
        const Difference difference = differenceOf(item, e, noise, folderHidden || item.isHidden, excluded, s);
        // Dates are gathered only while nothing else differs, as after that the full listing
        // carries them anyway. The path is copied here because it is moved into the subfolders
        // further down.
        if (difference == Difference::folderTime && others)
            result.folderTimes.push_back(FolderTime{e, item.mtime, path});
        else
            others = others && difference == Difference::none;
        // A replaced child is left out because its entry is about to go; the folder taking its
        // place is queued as new when the listing is applied.
        if (difference == Difference::replaced || !item.isDirectory || excluded || item.isMountPoint)
            continue;
        if (s.flags[e] & Flag::unreadDirectory) {
            // A subfolder never read makes the parent differ, so that its listing goes through
            // reconcile, which puts such a child among the new folders.
            others = false;
        } else {
            result.subfolders.emplace_back(e, std::move(path));
            result.subfolderKeys.push_back(s.fileKey[e]);
            result.subfolderIdentities.push_back(BulkDirectoryReader::FolderIdentity{item.device, item.inode});
        }
    }
    // The two results exclude each other. If a subfolder's date differed first and a file later,
    // the dates are dropped and the listing is applied as a whole.
    result.same = others && result.folderTimes.empty();
    if (!others)
        result.folderTimes.clear();
    return result;
}

namespace {

// As in compareWithStore: a full listing whose stored children all pair in their order, the rest
// of it being additions, needs no table of their names (its making was the largest part of
// reconciling a folder that gained a file, one folder at a time after a restart's walk). Where
// names fold another spelling could pair: those go by the table. `paired` gets, per listed
// name, the stored child or -1.
bool pairsInStoredOrder(const FolderListing& listing, std::int32_t id, const Storage& s,
                        std::vector<std::int32_t>& paired)
{
    // A partial listing cannot use up the chain, so the question makes no sense for it.
    if (listing.selectedNames || s.foldsNamesAt(id))
        return false;
    paired.clear();
    paired.reserve(listing.items.size());
    std::int32_t at = s.firstChild[id];
    for (const ScannedItem& item : listing.items) {
        const std::string_view name = std::string_view(listing.names)
            .substr(static_cast<std::size_t>(item.nameOffset), static_cast<std::size_t>(item.nameLength));
        if (at >= 0 && s.nameEquals(at, name)) {
            paired.push_back(at);
            at = s.nextSibling[at];
        } else {
            paired.push_back(-1);
        }
    }
    // A stored child left over is either gone or listed in another place; the pairs are then
    // unusable and the caller builds the table.
    return at < 0;
}

} // namespace

// Updates and removes stored children in place, but only collects the additions; addNew stores
// them afterwards. Has to run inside a store write.
void IndexReconciler::reconcile(const FolderListing& listing, std::int32_t id, Storage& s, const IndexConfig& config,
                                FolderChanges& changes)
{
    const auto nameOf = [&](const ScannedItem& item) {
        return std::string_view(listing.names)
            .substr(static_cast<std::size_t>(item.nameOffset), static_cast<std::size_t>(item.nameLength));
    };
    // An empty folder needs no pairing at all. listedOrder stays empty, so linkInListedOrder later
    // leaves the chain as the append made it.
    if (s.firstChild[id] < 0) {
        for (std::size_t n = 0; n < listing.items.size(); ++n) {
            changes.additions.push_back(listing.items[n]);
            changes.additionNoise.push_back(listing.ownNoise[n]);
        }
        return;
    }
    changes.listedOrder.reserve(listing.items.size());
    thread_local std::vector<std::int32_t> ordered;
    const bool inOrder = pairsInStoredOrder(listing, id, s, ordered);
    // Filled only when the order did not settle the pairs. With selected names it covers just
    // those children, so the rest of the folder cannot be taken for removed.
    std::optional<Storage::ChildLookup> lookup;
    if (!inOrder)
        lookup.emplace(s.children(id, listing.selectedNames));
    const bool folderNoisy = (s.flags[id] & Flag::noise) || s.isOpaquePackage(id);
    const bool folderHidden = s.flags[id] & Flag::hidden;
    std::vector<std::int32_t> removals;
    std::int64_t sizeDelta = 0;
    std::int64_t allocatedDelta = 0;
    bool unknownChanged = false;
    for (std::size_t n = 0; n < listing.items.size(); ++n) {
        const ScannedItem& item = listing.items[n];
        const std::optional<std::int32_t> stored = !inOrder
            ? lookup->removeValue(listing.names, static_cast<std::size_t>(item.nameOffset),
                                  static_cast<std::size_t>(item.nameLength), s)
            : ordered[n] >= 0 ? std::optional(ordered[n]) : std::nullopt;
        // The -1 holds the child's place in the listed order until its entry number is known.
        // Additions and these marks are appended in step, which is what lets linkInListedOrder
        // count through them.
        if (!stored) {
            changes.additions.push_back(item);
            changes.additionNoise.push_back(listing.ownNoise[n]);
            changes.listedOrder.push_back(-1);
            continue;
        }
        const std::int32_t e = *stored;
        // A copy from before any update, so the records below speak of the child as it was stored.
        const std::uint16_t flags = s.flags[e];
        const auto childPath = [&] { return joined(listing.prefix, nameOf(item)); };
        std::string path;
        bool noise = false;
        if (item.isDirectory) {
            path = childPath();
            noise = folderNoisy || listing.ownNoise[n] || config.noise.contains(path);
        }
        const bool hidden = folderHidden || item.isHidden;
        const bool excluded = item.isDirectory && IndexRefresh::isExcluded(path, config.excluded);
        const Difference difference = differenceOf(item, e, noise, hidden, excluded, s);
        // A replaced child is marked as an addition, since its old entry is removed and a new one
        // is stored for it.
        changes.listedOrder.push_back(difference == Difference::replaced ? -1 : e);
        if (difference == Difference::replaced) {
            removals.push_back(e);
            changes.additions.push_back(item);
            changes.additionNoise.push_back(listing.ownNoise[n]);
            // Either side being free of noise makes the change count: a folder that was noise and
            // no longer is must be noticed, although its old entry carried the flag.
            record(changes, childPath, true, hiddenOrNoise(flags), true,
                   !(flags & Flag::noise) || (item.isDirectory && !noise));
            continue;
        }
        if (!item.isDirectory) {
            if (difference == Difference::none)
                continue;
            // Compared before updateFile is handed the new values. A file whose date alone changed
            // is recorded without affecting capacity.
            const bool capacitySame = item.size == s.size[e]
                && item.allocatedSize.has_value() == !(flags & Flag::unknownAllocation)
                && (!item.allocatedSize || *item.allocatedSize == s.allocated[e]);
            record(changes, childPath, true, hiddenOrNoise(flags), !capacitySame, !(flags & Flag::noise));
            // The size differences add up over the loop and are passed to the ancestors once
            // below, not once per file. A file growing by 10 and another shrinking by 10 leave
            // nothing to pass on.
            s.updateFile(e, item.size, item.allocatedSize, item.mtime, sizeDelta, allocatedDelta, unknownChanged);
            continue;
        }
        if (excluded)
            continue;
        // The date is that of the subfolder's own entry; what changed inside it is found when the
        // subfolder is listed.
        if (difference == Difference::folderTime) {
            record(changes, [&] { return path; }, false, hiddenOrNoise(flags), false, !(flags & Flag::noise));
            s.mtime[e] = item.mtime;
        }
        // A folder never read goes to the new ones, which the refresh loops read in depth; the
        // others are handed to the pass as known subfolders.
        if (!item.isMountPoint) {
            if (flags & Flag::unreadDirectory)
                changes.newFolders.emplace_back(e, std::move(path));
            else
                changes.existingFolders.emplace_back(e, std::move(path));
        }
    }
    if (sizeDelta != 0 || allocatedDelta != 0)
        s.propagateTotals(id, sizeDelta, 0, allocatedDelta);
    // Children still in the table were not listed and join the replaced ones. When the pairs came
    // from the order, no stored child is left over.
    if (lookup)
        lookup->appendRemaining(removals);
    if (!removals.empty()) {
        for (const std::int32_t gone : removals) {
            const std::uint16_t flags = s.flags[gone];
            // Further records could change nothing once paths and both flags are settled, so a
            // large removal does not build its names in vain. The removal itself still covers the
            // whole list.
            if (!changes.needsPath() && changes.changed && changes.nonNoiseChanged)
                break;
            // The names come from the entries, so they are read before removeChildren takes those
            // away.
            record(changes, [&] { return joined(listing.prefix, s.nameBytes(gone)); }, true, hiddenOrNoise(flags),
                   true, !(flags & Flag::noise));
        }
        s.removeChildren(removals, id);
    } else if (unknownChanged) {
        s.refreshAllocationKnown(id);
    }
}

// A batch read in the background while earlier listings are reconciled.
struct IndexReconciler::Batch {
    // The three lists run in step: options[n] and results[n] belong to candidates[n]. The reading
    // threads write the results, so they may be looked at only after the thread has been joined.
    std::vector<Folder> candidates;
    std::vector<BulkDirectoryReader::ReadOptions> options;
    std::vector<std::optional<PrefetchedFolder>> results;
    std::atomic<bool> cancelled = false;
    std::thread thread;
};

// Picks the folders the loop will reach soonest, from the top of the stack down, at most 256 of
// them.
std::vector<IndexReconciler::Folder> IndexReconciler::selectPrefetchCandidates(
    const std::vector<Work>& from, std::int32_t rootID, bool rootHasNames, const IndexRefreshPass& pass,
    const std::unordered_map<std::int32_t, PrefetchedFolder>& excluding)
{
    constexpr std::size_t kLimit = 256;
    std::vector<Folder> picked;
    std::unordered_set<std::int32_t> taken;
    for (auto work = from.rbegin(); work != from.rend() && picked.size() < kLimit; ++work) {
        const std::int32_t id = work->folder.first;
        // A root with selected names is left out, as it may be read item by item. The insertion
        // into `taken` stands last on purpose: a folder ruled out earlier is not marked, and one
        // on the stack twice is picked once.
        if (excluding.contains(id) || (id == rootID && rootHasNames) || pass.hasListedFull(id) || !taken.insert(id).second)
            continue;
        picked.push_back(work->folder);
    }
    return picked;
}

void IndexReconciler::readPrefetchBatch(const std::vector<Folder>& folders,
                                        const std::vector<BulkDirectoryReader::ReadOptions>& options, int workers,
                                        std::vector<BulkDirectoryReader::ReadBuffer>& buffers,
                                        std::vector<std::optional<PrefetchedFolder>>& results,
                                        std::atomic<bool>& cancelled) const
{
    // The buffers must exist before the threads start, as each worker then uses its own by number
    // and none may move.
    BulkDirectoryReader::ReadBuffer::ensure(buffers, static_cast<std::size_t>(workers));
    std::atomic<std::size_t> next = 0;
    BulkDirectoryReader::runParallel(workers, "vf-read", [&](int worker) {
        // Workers draw the next index from a shared counter and write to that index alone, so the
        // results need no lock. After a stop, the slots not reached stay empty.
        while (!cancelled && !stopping()) {
            const std::size_t index = next.fetch_add(1);
            if (index >= folders.size())
                return;
            const std::string& path = folders[index].second;
            std::vector<ScannedItem> items;
            std::string names;
            const int status = readDirectory(path, items, names, buffers[static_cast<std::size_t>(worker)],
                                             shouldStopRefresh, options[index]);
            // One cancelled read stops the other workers as well; each still finishes the folder
            // it has in hand.
            if (status == ECANCELED)
                cancelled = true;
            PrefetchedFolder result{status, std::nullopt};
            if (status == 0)
                result.listing = listingOf(std::move(items), std::move(names), std::nullopt, path);
            results[index] = std::move(result);
        }
    });
}

// Reads the current folder and the next ones on the stack in parallel and waits for them. When
// some reads were cancelled it may swap `current` for another folder, so the caller must go on
// with the one it gets back.
void IndexReconciler::prefetchFolders(Work& current, std::vector<Work>& stack, std::int32_t rootID, bool rootHasNames,
                                      const IndexRefreshPass& pass, const IndexStore& store,
                                      const BulkDirectoryReader::MountSkips* skips,
                                      std::vector<BulkDirectoryReader::ReadBuffer>& buffers,
                                      std::unordered_map<std::int32_t, PrefetchedFolder>& into) const
{
    // With the current folder added, the window holds at most 256, the limit of the selection.
    const std::size_t windowSize = std::min<std::size_t>(255, stack.size());
    std::vector<Work> window(stack.end() - static_cast<std::ptrdiff_t>(windowSize), stack.end());
    // Put at the end because the selection starts there: the current folder is the first to be
    // picked.
    window.push_back(current);
    const std::vector<Folder> candidates = selectPrefetchCandidates(window, rootID, rootHasNames, pass, {});
    // A single folder gains nothing from threads; readFolder then reads it directly.
    if (candidates.size() < 2 || readAheadWorkers <= 1)
        return;
    const int workers = std::min<int>(readAheadWorkers, static_cast<int>(candidates.size()));
    std::vector<std::optional<PrefetchedFolder>> results(candidates.size());
    std::atomic<bool> cancelled = false;
    readPrefetchBatch(candidates, readOptions(candidates, store, skips), workers, buffers, results, cancelled);
    for (std::size_t n = 0; n < candidates.size(); ++n)
        if (results[n])
            into[candidates[n].first] = std::move(*results[n]);
    if (!cancelled)
        return;
    // Does not overwrite the results that did arrive; just the folders without one are marked as
    // cancelled.
    for (const Folder& folder : candidates)
        into.try_emplace(folder.first, PrefetchedFolder{ECANCELED, std::nullopt});
    // What was read is reconciled first (the stack's end); the cancelled ones then stop the pass.
    std::stable_partition(window.begin(), window.end(), [&into](const Work& work) {
        const auto found = into.find(work.folder.first);
        return found != into.end() && found->second.error == ECANCELED;
    });
    // The window is one longer than the part of the stack it came from. With 10 on the stack it
    // holds 11: one becomes current and the other 10 go back into the same places.
    current = std::move(window.back());
    window.pop_back();
    std::move(window.begin(), window.end(), stack.end() - static_cast<std::ptrdiff_t>(windowSize));
}

// What one parallel walk found: folders that matched the store, and the others with their listing
// or the errno their read gave.
struct IndexReconciler::Walked {
    struct Found {
        Folder folder;
        PrefetchedFolder read;
        bool listedBefore = false;   // listed earlier in the pass: not read again
        // Only subfolders' dates differ: those, and the subfolders, instead of the listing.
        std::vector<FolderTime> folderTimes;
        std::vector<Folder> subfolders;
    };
    // Per reading thread, handed over whole: merged under a lock they made every thread wait at
    // the walk's end while one grew the merged list into fresh pages. Paths only where the pass
    // needs them.
    struct Unchanged {
        std::vector<std::int32_t> ids;
        std::vector<std::string> paths;
    };
    std::vector<Unchanged> unchanged;
    // Per reading thread, handed over whole and never moved again (a found folder carries its
    // listing: merging and sorting them moved each several times, into fresh pages); the order is
    // kept in `differing`.
    std::vector<std::deque<Found>> found;
    std::vector<Found*> differing;

    std::size_t unchangedCount() const
    {
        std::size_t count = 0;
        for (const Unchanged& some : unchanged)
            count += some.ids.size();
        return count;
    }
    bool cancelled = false;
};

int IndexReconciler::listFolder(const std::string& path, const BulkDirectoryReader::ReadOptions& options,
                                BulkDirectoryReader::ReadBuffer& buffer, std::vector<ScannedItem>& items,
                                std::string& names)
{
    // Read while the store loaded, as the object the store holds: not read again.
    if (earlyReads && earlyReads->take(path, options.expectedKey, items, names))
        return 0;
    return readDirectory(path, items, names, buffer, shouldStopRefresh, options);
}

// Reads and compares folders in parallel from the given ones downwards, without writing to the
// store. Subfolders join the walk as soon as their parent is compared, so one call can cover whole
// trees; refreshDeep applies what differs.
IndexReconciler::Walked IndexReconciler::walkUnchanged(const std::vector<Folder>& from, const IndexStore& store,
                                                       const IndexConfig& config, const IndexRefreshPass& pass,
                                                       const BulkDirectoryReader::MountSkips* skips)
{
    Walked walked;
    std::mutex mutex;
    using Job = std::pair<Folder, BulkDirectoryReader::ReadOptions>;
    std::vector<Job> jobs;
    const std::vector<BulkDirectoryReader::ReadOptions> fromOptions = readOptions(from, store, skips);
    for (std::size_t n = from.size(); n-- > 0;)
        jobs.emplace_back(from[n], fromOptions[n]);
    std::atomic<bool> cancelled = false;
    std::vector<BulkDirectoryReader::ReadBuffer>& buffers = m_walkBuffers;
    const int workers = std::max(readAheadWorkers, 1);
    BulkDirectoryReader::ReadBuffer::ensure(buffers, static_cast<std::size_t>(workers));
    // Decided once, before the threads start: without recorded failures an unchanged folder's path
    // has no use.
    const bool keepPaths = pass.hasFailures();
    ParallelWalk<Job> walk(std::move(jobs));
    BulkDirectoryReader::runParallel(workers, "vf-read", [&](int worker) {
        Walked::Unchanged unchanged;
        std::deque<Walked::Found> differing;
        // Most folders match the store and their listing goes: its buffers serve the next one.
        FolderListing scratch;
        walk.work(workers, [&](Job& job, std::vector<Job>& below) {
            Walked::Found found;
            Comparison comparison;
            if (stopping()) {
                cancelled = true;
                return false;
            }
            if (pass.hasListedFull(job.first.first)) {
                // The comparison stays empty, so the folder ends up among the differing ones with
                // this mark; refreshDeep then descends from it without applying anything.
                found.listedBefore = true;
            } else {
                scratch.items.clear();
                scratch.names.clear();
                found.read.error = listFolder(job.first.second, job.second, buffers[static_cast<std::size_t>(worker)],
                                              scratch.items, scratch.names);
                if (found.read.error == ECANCELED) {
                    cancelled = true;
                    return false;
                }
                if (found.read.error == 0) {
                    Storage::ownNoise(scratch.items, scratch.names, scratch.ownNoise);
                    scratch.prefix.assign(job.first.second);
                    if (scratch.prefix.empty() || scratch.prefix.back() != '/')
                        scratch.prefix += '/';
                    // The disk read is over by now, so the store is held for the comparison alone.
                    comparison = store.read([&](const Storage& s) {
                        return compareWithStore(scratch, job.first.first, s, config);
                    });
                    // A folder whose subfolders' dates alone differ keeps those, not its
                    // listing: the scratch buffers serve the next folder.
                    if (!comparison.folderTimes.empty()) {
                        found.folderTimes = std::move(comparison.folderTimes);
                        // Copied and not moved, as the loop below still takes the same subfolders
                        // for its jobs.
                        found.subfolders = comparison.subfolders;
                    } else if (!comparison.same) {
                        // Leaves an empty listing in scratch, so the next folder starts from fresh
                        // buffers while this one keeps its own.
                        found.read.listing = std::exchange(scratch, FolderListing());
                    }
                }
            }
            // Subfolders still the same are read now, even below a folder that changed.
            for (std::size_t n = 0; n < comparison.subfolders.size(); ++n) {
                BulkDirectoryReader::ReadOptions options;
                options.skips = skips;
                options.expectedKey = comparison.subfolderKeys[n];
                // The device and inode from the parent's listing are passed on only when both are
                // known, as a 0 in either could not be matched.
                if (comparison.subfolderIdentities[n].device != 0 && comparison.subfolderIdentities[n].inode != 0)
                    options.expected = comparison.subfolderIdentities[n];
                below.emplace_back(std::move(comparison.subfolders[n]), options);
            }
            if (comparison.same) {
                // The pass needs an unchanged folder's path only to clear a failure recorded for it.
                unchanged.ids.push_back(job.first.first);
                if (keepPaths)
                    unchanged.paths.push_back(std::move(job.first.second));
            } else if (!cancelled) {
                // Reached for folders whose read failed too, with the errno in place of a listing.
                // Once the walk is cancelled, further differing folders are dropped; the pass ends
                // as interrupted, so they are not taken for done.
                found.folder = std::move(job.first);
                differing.push_back(std::move(found));
            }
            return true;
        });
        // Each thread takes the lock once, after its last folder.
        std::lock_guard lock(mutex);
        walked.unchanged.push_back(std::move(unchanged));
        walked.found.push_back(std::move(differing));
    });
    walked.cancelled = cancelled;
    // The pointers are taken after the last deque has been handed over, so nothing moves the lists
    // while they are collected.
    for (std::deque<Walked::Found>& some : walked.found)
        for (Walked::Found& found : some)
            walked.differing.push_back(&found);
    // The threads finish in no fixed order. By path, a folder comes before what lies below it,
    // "/a" before "/a/b", so parents are applied first.
    std::sort(walked.differing.begin(), walked.differing.end(),
              [](const Walked::Found* a, const Walked::Found* b) { return a->folder.second < b->folder.second; });
    return walked;
}

// Works in rounds: each walks the frontier in parallel, applies the differing folders one after
// another, and gathers new folders and those still to descend into as the next frontier. The
// rounds end when nothing unlisted is left or the pass is interrupted.
bool IndexReconciler::refreshDeep(std::int32_t id, const std::string& path, IndexStore& store,
                                  const IndexConfig& config, IndexRefreshPass& pass)
{
    const Skips skips = mountSkips();
    std::vector<Folder> frontier{{id, path}};
    std::vector<Folder> parents;
    bool changed = false;
    while (!frontier.empty() && !pass.interrupted) {
        if (stopping()) {
            pass.interrupted = true;
            break;
        }
        // Folders this pass listed already are not read again; what lies below them is.
        std::vector<Folder> unread;
        while (!frontier.empty()) {
            Folder folder = std::move(frontier.back());
            frontier.pop_back();
            if (!pass.hasListedFull(folder.first)) {
                unread.push_back(std::move(folder));
                continue;
            }
            // A folder listed earlier is replaced by what the pass gives below it, and those are
            // looked at in the same loop until just unlisted ones remain.
            for (Folder& below : pass.descend(folder.first))
                frontier.push_back(std::move(below));
        }
        if (unread.empty())
            break;
        frontier = std::move(unread);
        Walked walked = walkUnchanged(frontier, store, config, pass, skips.get());
        IndexTimeline::step("walk from %zu folders: %zu unchanged, %zu differ", frontier.size(),
                            walked.unchangedCount(), walked.differing.size());
        frontier.clear();
        // The highest id is found first so that the pass can make room once before the many begin
        // and listed calls.
        std::int32_t highest = -1;
        for (const Walked::Unchanged& some : walked.unchanged)
            for (const std::int32_t id : some.ids)
                highest = std::max(highest, id);
        for (const Walked::Found* found : walked.differing)
            highest = std::max(highest, found->folder.first);
        pass.reserve(highest);
        // These folders matched, so nothing is written for them. Their subfolder list is left
        // empty because the walk has already gone into the subfolders itself.
        for (Walked::Unchanged& some : walked.unchanged)
            for (std::size_t n = 0; n < some.ids.size(); ++n)
                if (pass.begin(some.ids[n], true))
                    pass.listed(Folder{some.ids[n], n < some.paths.size() ? std::move(some.paths[n]) : std::string()}, {},
                                true);
        for (Walked::Found* const at : walked.differing) {
            Walked::Found& found = *at;
            if (pass.interrupted)
                break;
            if (!found.listedBefore && pass.begin(found.folder.first, true)) {
                // Once the pass reports everything as changed, single paths add nothing and need
                // not be built.
                const bool allPaths = pass.changes == IndexChanges::all();
                std::optional<FolderChanges> result;
                if (!found.folderTimes.empty())
                    result = setFolderTimes(found.folder.first, found.folder.second, found.folderTimes,
                                            std::move(found.subfolders), allPaths, store);
                // Read afresh when the store changed since the comparison.
                if (!result)
                    result = readFolder(found.folder.first, found.folder.second, std::nullopt,
                                        found.folderTimes.empty() ? std::optional(std::move(found.read)) : std::nullopt,
                                        allPaths, store, config, pass);
                if (result) {
                    if (result->nonNoiseChanged)
                        pass.nonNoiseChanged = true;
                    pass.changes.formUnion(result->paths);
                    pass.listed(found.folder, std::move(result->existingFolders), true);
                    // New folders were unknown to the walk, so they wait for the next round.
                    std::move(result->newFolders.begin(), result->newFolders.end(), std::back_inserter(frontier));
                    // The parents are listed after all rounds, so several replaced folders do not
                    // disturb the walk under way.
                    if (result->parentToList)
                        parents.push_back(std::move(*result->parentToList));
                    changed = changed || result->changed;
                } else {
                    pass.failed(found.folder);
                }
            }
            // Also done for folders listed earlier in the pass, whose subfolders may still need a
            // read. Those listed in full by now are sorted out at the start of the next round.
            for (Folder& folder : pass.descend(found.folder.first))
                frontier.push_back(std::move(folder));
        }
        IndexTimeline::step("applied %zu differing folders", walked.differing.size());
        // Set after the differing folders have been applied, so the reads that did succeed are
        // kept.
        if (walked.cancelled)
            pass.interrupted = true;
    }
    // A shallow refresh, so it takes the stack below and does not come back into this function.
    for (const Folder& parent : parents)
        if (!pass.interrupted && refreshFolder(parent.first, parent.second, false, std::nullopt, store, config, pass))
            changed = true;
    // Reported only after an uninterrupted run; otherwise a tree read in part would pass for
    // complete.
    if (!pass.interrupted)
        pass.finishedDeepRead(path);
    return changed;
}

// Refreshes one folder, or with `deep` the tree below it, and tells whether anything changed.
// Given names restrict the reading of the starting folder alone; the folders reached from it are
// listed whole.
bool IndexReconciler::refreshFolder(std::int32_t id, const std::string& path, bool deep,
                                    const std::optional<std::set<std::string>>& names, IndexStore& store,
                                    const IndexConfig& config, IndexRefreshPass& pass)
{
    // The parallel walk needs full listings and more than one worker. Otherwise the stack below
    // does the same job in depth-first order.
    if (deep && !names && readAheadWorkers > 1)
        return refreshDeep(id, path, store, config, pass);
    std::vector<Work> stack{Work{Folder{id, path}, deep}};
    std::unordered_map<std::int32_t, PrefetchedFolder> prefetched;
    std::vector<BulkDirectoryReader::ReadBuffer> foregroundBuffers;
    std::vector<BulkDirectoryReader::ReadBuffer> backgroundBuffers;
    std::unique_ptr<Batch> background;
    const bool rootHasNames = names.has_value();
    // Kept for the whole call: read-ahead threads use it.
    const Skips skips = mountSkips();
    // Waits for the background batch and takes over its results. A cancelled batch is dropped
    // whole, and its folders, still on the stack, are read again if the pass goes on.
    const auto collectBackground = [&] {
        if (!background)
            return;
        background->thread.join();
        if (!background->cancelled)
            for (std::size_t n = 0; n < background->candidates.size(); ++n)
                if (background->results[n])
                    prefetched[background->candidates[n].first] = std::move(*background->results[n]);
        background.reset();
    };
    bool changed = false;
    while (!stack.empty()) {
        Work current = std::move(stack.back());
        stack.pop_back();
        // Some listings are ready, but not this folder's: the nearest ready one on the stack goes
        // first and this folder takes its place there, so the order of the work bends to what has
        // been read.
        if (!prefetched.empty() && !prefetched.contains(current.folder.first)) {
            const auto ready = std::find_if(stack.rbegin(), stack.rend(), [&](const Work& work) {
                return prefetched.contains(work.folder.first);
            });
            if (ready != stack.rend()) {
                std::swap(current, *ready);
            } else {
                // None of the ready listings belongs to waiting work any more, so they are dropped
                // before the background results come in.
                prefetched.clear();
                collectBackground();
            }
        } else if (prefetched.empty()) {
            collectBackground();
        }
        if (pass.interrupted)
            break;
        if (stopping()) {
            pass.interrupted = true;
            break;
        }
        if (prefetched.empty() && !stack.empty())
            prefetchFolders(current, stack, id, rootHasNames, pass, store, skips.get(), foregroundBuffers, prefetched);
        const std::optional<std::set<std::string>> selected = current.folder.first == id ? names : std::nullopt;
        std::optional<PrefetchedFolder> ahead;
        // Taken out of the map with its use, which is how the map empties and the next batch gets
        // its turn.
        if (const auto found = prefetched.find(current.folder.first); found != prefetched.end()) {
            ahead = std::move(found->second);
            prefetched.erase(found);
        }
        if (pass.begin(current.folder.first, !selected)) {
            auto result = readFolder(current.folder.first, current.folder.second, selected, std::move(ahead),
                                     pass.changes == IndexChanges::all(), store, config, pass);
            if (result) {
                if (result->nonNoiseChanged)
                    pass.nonNoiseChanged = true;
                pass.changes.formUnion(result->paths);
                pass.listed(current.folder, std::move(result->existingFolders), !result->wasPartial);
                // Marked deep even in a shallow refresh, since nothing below a new folder is known
                // yet.
                for (Folder& folder : result->newFolders)
                    stack.push_back(Work{std::move(folder), true});
                // The parent is listed without descending: it is needed only to find what now
                // stands under the removed name.
                if (result->parentToList)
                    stack.push_back(Work{std::move(*result->parentToList), false});
                changed = changed || result->changed;
            } else {
                pass.failed(current.folder);
            }
        }
        // Asked even when begin refused the folder, as one listed earlier may still have
        // subfolders to visit.
        if (current.deep)
            for (Folder& folder : pass.descend(current.folder.first))
                stack.push_back(Work{std::move(folder), true});
        // Starts the next batch while listings from the last one are still being applied, so
        // reading and reconciling overlap. There is at most one batch in the background at a time.
        if (!prefetched.empty() && !background && !stack.empty() && !pass.interrupted && !stopping()
            && readAheadWorkers > 1) {
            auto candidates = selectPrefetchCandidates(stack, id, rootHasNames, pass, prefetched);
            if (candidates.size() >= 4) {
                background = std::make_unique<Batch>();
                background->candidates = std::move(candidates);
                background->options = readOptions(background->candidates, store, skips.get());
                // Sized before the thread starts, so the workers fill existing slots and the list
                // does not move under them.
                background->results.resize(background->candidates.size());
                const int workers = std::min<int>(readAheadWorkers, static_cast<int>(background->candidates.size()));
                // The thread holds a plain pointer to the batch; it stays valid because the batch
                // is released only after a join.
                Batch* batch = background.get();
                background->thread = std::thread([this, batch, workers, &backgroundBuffers] {
                    readPrefetchBatch(batch->candidates, batch->options, workers, backgroundBuffers, batch->results,
                                      batch->cancelled);
                });
            }
        }
    }
    // No reader outlives the call.
    if (background)
        background->thread.join();
    if (deep && !pass.interrupted)
        pass.finishedDeepRead(path);
    return changed;
}

} // namespace vf
