#pragma once

#include "Index/HugePageAllocator.h"
#include "Index/ScannedItem.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pthread.h>

namespace vf {

class FoldedNames;

// The index of every name under the roots: one row per entry in parallel columns, names back to
// back in one byte buffer, guarded by one read-write lock. Ids are row numbers, -1 for none.
class IndexStore {
public:
    struct Flag {
        static constexpr std::uint16_t directory = 0x001;
        static constexpr std::uint16_t package = 0x002;
        static constexpr std::uint16_t symlink = 0x004;
        static constexpr std::uint16_t hidden = 0x008;
        static constexpr std::uint16_t noise = 0x010;
        static constexpr std::uint16_t deleted = 0x020;
        static constexpr std::uint16_t unicodeName = 0x040;
        static constexpr std::uint16_t unknownAllocation = 0x080;
        static constexpr std::uint16_t unreadDirectory = 0x100;
    };

    struct Root {
        std::int32_t id = -1;
        std::string path;   // bytes, as added
        // Whether names under this root are matched ignoring case and Unicode form, as its file
        // system does; elsewhere two names that differ in any byte are two entries.
        bool foldsNames = false;
        friend bool operator==(const Root&, const Root&) = default;
    };

    // Ids first ..< last of appended rows.
    struct IdRange {
        std::int32_t lower = 0;
        std::int32_t upper = 0;
        std::int32_t size() const noexcept { return upper - lower; }
        bool contains(std::int32_t id) const noexcept { return id >= lower && id < upper; }
        friend bool operator==(const IdRange&, const IdRange&) = default;
    };

    class Storage {
        struct Fills;

    public:
        class ChildLookup;   // Index/ChildLookup.h
        static constexpr std::int64_t kDefaultEntryLimit = 2'147'483'647;
        static constexpr std::int64_t kDefaultNameByteLimit = 4'294'967'295;
        static constexpr std::size_t kMaximumNameLength = 65'535;
        static constexpr std::uint32_t kMaximumFileCount = 4'294'967'295u;

        // Spans over seven columns for fast scans, valid only inside withColumns().
        struct Columns {
            std::span<const std::int32_t> parent;
            std::span<const std::uint32_t> nameStart;
            std::span<const std::uint16_t> nameLength;
            std::span<const std::int64_t> size;
            std::span<const std::uint32_t> mtime;
            std::span<const std::uint16_t> flags;
            std::span<const char> names;
            std::string_view name(std::size_t row) const noexcept;
        };

        // The columns, in the order the snapshot writes them.
        HugeVector<std::int32_t> parent;
        HugeVector<std::int32_t> firstChild;
        HugeVector<std::int32_t> nextSibling;
        HugeVector<std::uint32_t> nameStart;
        HugeVector<std::uint16_t> nameLength;
        HugeVector<std::int64_t> size;
        HugeVector<std::int64_t> allocated;
        HugeVector<std::uint32_t> fileCount;
        HugeVector<std::uint32_t> mtime;
        HugeVector<std::uint32_t> fileKey;
        HugeVector<std::uint16_t> flags;
        HugeString names;
        std::vector<Root> roots;
        std::int64_t entryLimit = kDefaultEntryLimit;
        std::int64_t nameByteLimit = kDefaultNameByteLimit;

        // The eleven per-entry columns, then names: the order the snapshot keeps them in.
        template<class Self, class Visit>
        static void forEachColumn(Self& self, Visit&& visit)
        {
            visit(self.parent);
            visit(self.firstChild);
            visit(self.nextSibling);
            visit(self.nameStart);
            visit(self.nameLength);
            visit(self.size);
            visit(self.allocated);
            visit(self.fileCount);
            visit(self.mtime);
            visit(self.fileKey);
            visit(self.flags);
            visit(self.names);
        }

        // Reading.
        // Rows readers may see: placed rows count once filled, with every row before them.
        std::int32_t count() const noexcept { return static_cast<std::int32_t>(parent.size() - m_unpublishedRows); }
        bool isLive(std::int32_t id) const noexcept { return !(flags[id] & Flag::deleted); }
        bool isDirectory(std::int32_t id) const noexcept { return flags[id] & Flag::directory; }
        bool isNoise(std::int32_t id) const noexcept { return flags[id] & Flag::noise; }
        bool isHiddenOrNoise(std::int32_t id) const noexcept { return flags[id] & (Flag::hidden | Flag::noise); }
        bool isOpaquePackage(std::int32_t id) const;
        std::optional<std::int64_t> allocatedSize(std::int32_t id) const;
        // The name's bytes as stored.
        std::string_view nameBytes(std::int32_t id) const noexcept;
        // The name for showing: invalid UTF-8 replaced by U+FFFD.
        QString name(std::int32_t id) const;
        // The full path as bytes; empty for a negative id.
        std::string path(std::int32_t id) const;
        std::optional<std::int32_t> lookup(std::string_view path) const;
        std::vector<std::int32_t> children(std::int32_t id) const;
        // A lookup over all children, or over those named in matching (Index/ChildLookup.h).
        ChildLookup children(std::int32_t folder, const std::optional<std::set<std::string>>& matching) const;
        bool hasDirectoryChild(std::int32_t folder, const std::set<std::string>& names) const;
        bool nameEquals(std::int32_t id, std::string_view bytes) const noexcept;
        // Whether names below the entry's root are matched the way a folding file system does.
        bool foldsNamesAt(std::int32_t id) const;
        template<class Body>
        decltype(auto) withColumns(Body&& body) const
        {
            return std::forward<Body>(body)(columns());
        }
        std::int64_t deletedCount() const noexcept { return m_deletedEntries; }

        // Capacity.
        bool canAppend(std::int64_t entries, std::int64_t nameBytes) const noexcept;
        void reserve(std::int64_t entries);
        // Entries to expect on the volumes of the roots: 100,000 plus their used inodes.
        static std::int64_t estimatedEntries(const std::vector<std::string>& roots);
        // What to reserve before a rebuild: the estimate, but never more than twice the last
        // store (at least 1,000,000), since a home on the system's volume counts all its files.
        static std::int64_t reserveCount(std::int64_t estimate, std::int64_t previousCount) noexcept;

        // Rows of listings made ready without the lock, so that storing them under it is a few
        // block copies per column. Meant to be reused from batch to batch.
        class Staged {
        public:
            // Stages the listing of one folder and gives its index. A listing whose names lie
            // outside the buffer, or whose noise list does not match its items, is refused when
            // appended.
            std::size_t add(std::int32_t parentId, const std::vector<ScannedItem>& items, std::string_view nameBuffer,
                            const std::vector<bool>* ownNoise = nullptr);
            // How many items the listing had.
            std::size_t rows(std::size_t listing) const noexcept { return m_listings[listing].items; }
            void clear() noexcept;

        private:
            friend class Storage;
            struct Listing {
                std::int32_t parent = -1;
                bool valid = false;
                std::size_t items = 0;
                std::size_t first = 0;
                std::size_t end = 0;
                std::size_t nameFirst = 0;
                std::size_t nameEnd = 0;
            };
            std::vector<Listing> m_listings;
            std::vector<std::uint32_t> m_nameStart;   // into m_names
            std::vector<std::uint16_t> m_nameLength;
            std::vector<std::int64_t> m_size;
            std::vector<std::int64_t> m_allocated;
            std::vector<std::uint32_t> m_fileCount;
            std::vector<std::uint32_t> m_mtime;
            std::vector<std::uint32_t> m_fileKey;
            std::vector<std::uint16_t> m_flags;   // the rows' own bits, without the parent's
            std::string m_names;
        };

        // Rows placed under the write lock, a few counters per listing, and filled without it, so
        // that several threads store at once. The columns do not move while any placed row is
        // unfilled; readers see rows once every row before them is filled, never half-written.
        class Placement {
        public:
            struct Listing {
                std::int32_t parent = -1;
                IdRange range;   // empty when the listing was refused
                std::uint32_t nameBase = 0;
                std::uint16_t inherited = 0;
                std::size_t nameBytes = 0;
            };
            Placement() noexcept = default;
            Placement(Placement&& other) noexcept;
            Placement& operator=(Placement&&) = delete;
            ~Placement();
            // The rows given to each staged listing, in order.
            const std::vector<Listing>& listings() const noexcept { return m_listings; }
            // Writes the rows of the staged listings they were placed for; takes no lock.
            void fill(const Staged& staged);

        private:
            friend class Storage;
            struct Columns {
                std::int32_t* parent = nullptr;
                std::int32_t* firstChild = nullptr;
                std::int32_t* nextSibling = nullptr;
                std::uint32_t* nameStart = nullptr;
                std::uint16_t* nameLength = nullptr;
                std::int64_t* size = nullptr;
                std::int64_t* allocated = nullptr;
                std::uint32_t* fileCount = nullptr;
                std::uint32_t* mtime = nullptr;
                std::uint32_t* fileKey = nullptr;
                std::uint16_t* flags = nullptr;
                char* names = nullptr;
            };
            void finished() noexcept;
            std::vector<Listing> m_listings;
            std::size_t m_firstStaged = 0;
            Columns m_columns;
            Fills* m_fills = nullptr;   // set while unfilled
        };
        // Places every staged listing that fits (refusing one that does not), publishing rows
        // filled meanwhile; under the write lock. When the columns must grow, it waits for every
        // placement to be filled: a thread fills its own before it places again.
        Placement place(const Staged& staged);

        // Appending.
        std::int32_t addRoot(std::string_view path, std::uint32_t mtime, bool foldsNames = false);
        IdRange appendChildren(const std::vector<ScannedItem>& items, std::string_view nameBuffer,
                               std::int32_t parentId, const std::vector<bool>* ownNoise = nullptr);
        // As appendChildren, for one staged listing.
        IdRange appendStaged(const Staged& staged, std::size_t listing);
        // Claims the column pages the next appends will write, when no caller has yet: the
        // caller makes them present after releasing the write lock, so that appends under it
        // do not wait on the kernel clearing fresh pages.
        std::vector<HugePages::Prefault> claimPagesAhead();
        static std::vector<bool> ownNoise(const std::vector<ScannedItem>& items, std::string_view nameBuffer);
        // The same into a vector kept from folder to folder.
        static void ownNoise(const std::vector<ScannedItem>& items, std::string_view nameBuffer, std::vector<bool>& noise);
        static bool isNoiseFolder(std::string_view name) noexcept;
        static bool isBuildMarker(std::string_view name) noexcept;

        // Totals.
        void integrateNew(std::int32_t first);
        void propagateTotals(std::int32_t from, std::int64_t bytes, std::int64_t files, std::int64_t allocatedBytes);
        void updateFile(std::int32_t id, std::int64_t newSize, std::optional<std::int64_t> allocatedSize,
                        std::uint32_t newMtime, std::int64_t& bytesDelta, std::int64_t& allocatedDelta,
                        bool& unknownChanged);
        void refreshAllocationKnown(std::int32_t from);
        bool finishedAllocationRead(std::int32_t folder);
        void aggregate();

        // Removal and compaction.
        void remove(std::int32_t id);
        void removeChildren(const std::vector<std::int32_t>& ids, std::int32_t parentId);
        void recountDeletedEntries();
        std::shared_ptr<IndexStore> compacted() const;

        static std::uint32_t clampedFileCount(std::int64_t value) noexcept;

    private:
        Columns columns() const noexcept;
        std::int32_t child(std::int32_t folder, std::string_view name, bool folds) const;
        bool setAllocationUnknown(bool value, std::int32_t id);
        std::int64_t unknownChildren(std::int32_t folder);
        void removingAllocationChild(std::int32_t id);
        void unlink(std::int32_t id);
        void markSubtreeDeleted(std::int32_t id);
        void addTotalsUp(std::int32_t from, std::int64_t bytes, std::int64_t files, std::int64_t allocatedBytes);

        friend class IndexStore;
        // Under the write lock: counts and links the filled rows that follow the published ones;
        // settle() first waits until no placed row is left unfilled.
        void publish();
        void settle();
        void waitForFills();
        Placement place(const Staged& staged, std::size_t first, std::size_t last);
        static void fill(const Staged& staged, const Placement& placement);
        bool canAppendAfter(std::int64_t rows, std::int64_t bytes, std::int64_t entries, std::int64_t nameBytes) const noexcept;

        std::unordered_map<std::int32_t, std::int64_t> m_unknownChildCounts;
        // Placements not filled yet, and filled ones waiting to be published.
        struct Fills {
            struct Done {
                std::int32_t parent = -1;
                IdRange range;
                std::size_t nameBytes = 0;
            };
            std::mutex mutex;
            std::condition_variable allFilled;
            int unfilled = 0;
            std::size_t awaited = 0;   // listings of unfilled placements
            std::vector<Done> done;
        };
        std::unique_ptr<Fills> m_fills = std::make_unique<Fills>();
        std::size_t m_unpublishedRows = 0;
        std::size_t m_unpublishedNameBytes = 0;
        std::int64_t m_deletedEntries = 0;
        // Rows and name bytes up to which claimPagesAhead() handed out the pages.
        std::int64_t m_claimedRows = 0;
        std::int64_t m_claimedNameBytes = 0;
    };

    IndexStore();
    ~IndexStore();
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

    // The body sees the storage under the shared lock; it must not call read() or write() of
    // this store again (a waiting writer would deadlock it).
    template<class Body>
    decltype(auto) read(Body&& body) const
    {
        ReadGuard guard(*this, false);
        return std::forward<Body>(body)(std::as_const(m_storage));
    }
    // As read(), but none at once when the lock is held for writing; a void body gives a bool.
    template<class Body>
    auto tryRead(Body&& body) const
    {
        using Result = std::invoke_result_t<Body, const Storage&>;
        ReadGuard guard(*this, true);
        if constexpr (std::is_void_v<Result>) {
            if (!guard.held())
                return false;
            std::forward<Body>(body)(std::as_const(m_storage));
            return true;
        } else {
            if (!guard.held())
                return std::optional<Result>();
            return std::optional<Result>(std::forward<Body>(body)(std::as_const(m_storage)));
        }
    }
    template<class Body>
    decltype(auto) write(Body&& body)
    {
        WriteGuard guard(*this);
        m_storage.settle();
        return std::forward<Body>(body)(m_storage);
    }
    // As write(), without waiting for placed rows to be filled: for placing more (Storage::place).
    template<class Body>
    decltype(auto) writePlacing(Body&& body)
    {
        WriteGuard guard(*this);
        return std::forward<Body>(body)(m_storage);
    }

    // Lets readers see the rows filled so far (Storage::Placement) when the write lock is free at
    // once; otherwise whoever takes it next does.
    void publishFilled();

    static std::int64_t estimatedEntries(const std::vector<std::string>& roots)
    {
        return Storage::estimatedEntries(roots);
    }
    static std::vector<bool> ownNoise(const std::vector<ScannedItem>& items, std::string_view nameBuffer)
    {
        return Storage::ownNoise(items, nameBuffer);
    }
    // The folded forms of names that are not plain ASCII, for searches (Index/FoldedNames.h).
    FoldedNames& foldedNames() const noexcept { return *m_foldedNames; }

    // Whether a byte is 0x80 or above (the name is not plain ASCII).
    static bool hasNonASCII(std::string_view bytes) noexcept;
    // Whether the file system at the path matches names ignoring case or Unicode form (vfat,
    // exfat, SMB, HFS+, or an ext4 folder with the casefold flag).
    static bool foldsNames(const std::string& path);

private:
    class ReadGuard {
    public:
        ReadGuard(const IndexStore& store, bool tryOnly);
        ~ReadGuard();
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;
        bool held() const noexcept { return m_held; }

    private:
        const IndexStore& m_store;
        bool m_held = false;
    };
    class WriteGuard {
    public:
        explicit WriteGuard(IndexStore& store);
        ~WriteGuard();
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;

    private:
        IndexStore& m_store;
    };

    Storage m_storage;
    std::unique_ptr<pthread_rwlock_t> m_lock;
    std::unique_ptr<FoldedNames> m_foldedNames;
};

} // namespace vf
