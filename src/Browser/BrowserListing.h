#pragma once

#include "Browser/FileNode.h"
#include "Browser/ListingUpdate.h"
#include "Browser/ResultGroup.h"
#include "Browser/SpareRoom.h"
#include "Browser/SpliceIn.h"
#include "Platform/Cancel.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vf {

// The model behind a pane's outline: the top-level nodes in sort order, the ones visible under
// the type-to-filter text, and an index from path key to node that covers expanded children too.
// Main thread only, except the ranking behind matches().
class BrowserListing {
public:
    // Reorders an array of nodes in place.
    using Sort = std::function<void(FileNodes&)>;

    struct Ranked {
        int index = 0;              // a position in nodes()
        std::vector<int> indices;   // matched positions of the displayed name
        friend bool operator==(const Ranked&, const Ranked&) = default;
    };

    // The result of an asynchronous match.
    struct Matches {
        QString text;
        std::int64_t generation = 0;   // of the listing whose entries were matched
        std::vector<Ranked> rows;
    };

    // What bringing the top-level nodes to a new listing changed, for the model to follow.
    struct Changes {
        std::vector<int> removed;    // indexes in the nodes before, ascending
        std::vector<int> inserted;   // indexes in the nodes after, ascending
        FileNodes updated;           // nodes that took a changed entry, in listing order
        bool reordered = false;      // nodes that stayed are in another order
    };

    // Above this many top-level nodes, filtering leaves the main thread.
    static constexpr std::size_t kSynchronousFilterLimit = 2000;
    // Ranking checks for cancellation before the entries at multiples of this.
    static constexpr std::size_t kCancelCheckInterval = 1024;

    const FileNodes& nodes() const noexcept { return m_nodes; }
    const FileNodes& rows() const noexcept { return m_rowsAreNodes ? m_nodes : m_rows; }
    const QString& filter() const noexcept { return m_filter; }
    void setFilter(QString text) { m_filter = std::move(text); }
    std::int64_t generation() const noexcept { return m_generation; }

    // Looks the URL up under its short path spelling.
    std::shared_ptr<FileNode> node(const URL& url) const;
    // Looks up a path key as stored in FileEntry::locationKey.
    std::shared_ptr<FileNode> node(const std::string& key) const;

    // Empties nodes, rows and the index; the filter text stays.
    void clear();
    // Replaces the top-level nodes, reusing a top-level node of the same path key when asked.
    // Without a synchronous filter, rows keep their membership (vanished items leave at once,
    // new ones come with the next published match).
    void replace(const std::vector<FileEntry>& entries, bool preservingNodes, bool filterSynchronously, const Sort& sort);
    // The same with a whole listing whose name keys (or nodes) the listing keeps.
    void replace(ListingUpdate listing, bool preservingNodes, bool filterSynchronously, const Sort& sort);
    // Adds what a batch of a progressive read adds, at its positions among the top-level nodes,
    // and gives the new nodes; rows follow as replace() has them follow. None, with nothing
    // changed, when the listing is not the one the batch was made for (another number of
    // top-level nodes). The batch's nodes are taken only when it is added.
    // With `indexLater` (the last batch of a read, or any of a long list's), the new nodes join
    // the path index only at settle(), indexSome(), the next insertion or the first use of the
    // index before them, so that the rows show first.
    std::optional<FileNodes> insert(ListingUpdate& batch, bool filterSynchronously, bool indexLater = false);
    // Takes out the top-level nodes at these ascending indexes, with their loaded descendants;
    // rows follow as replace() has them follow. Costs one pass over the node pointers.
    void remove(const std::vector<int>& indexes, bool filterSynchronously);
    // Brings the top-level nodes to a whole listing in their order, reusing the node of every
    // path that stays (its entry replaced only when it changed), and says what changed. Rows
    // follow as replace() has them follow.
    Changes update(std::vector<KeyedEntry> entries, bool filterSynchronously);
    // After the last batch of a read: the index takes the nodes left for later, then lets go of
    // what it kept while growing, up to this many slots at a time; true once nothing is left.
    // Storage made ahead for more batches is let go at the first call.
    bool settle(std::size_t slots)
    {
        m_nodesRoom.drop();
        m_nodesOut.drop();
        if (!indexWaiting(slots / kSlotsPerWaitingNode))
            return false;
        return m_nodesByPath.finishGrowth(slots);
    }
    // Indexes up to this many slots' worth of the nodes left for later (settle() without letting
    // go of anything, while batches still come); true once none is left.
    bool indexSome(std::size_t slots) { return indexWaiting(slots / kSlotsPerWaitingNode); }
    // Puts a newer read of a listed item into its node, in place; none when it is not listed.
    std::shared_ptr<FileNode> updateEntry(FileEntry entry);
    // Sets the loaded children of a node, reusing children of the same URL.
    void replaceChildren(const std::shared_ptr<FileNode>& node, const std::vector<FileEntry>& entries, const Sort& sort);
    // Reorders the top-level nodes and filters them again.
    void sort(const Sort& sort);
    // Shows grouped results: one header per non-empty group, its entries as its children.
    void replaceGroups(const std::vector<ResultGroup>& groups);
    // Updates result rows in place when the same items came back: the changed nodes in listing
    // order (empty when nothing changed), or none when the caller must replace the listing.
    std::optional<FileNodes> updateResults(const std::vector<FileEntry>& entries, bool sorted);

    // Ranks a copy of the current entries against the text away from the main thread; none when
    // the token was cancelled. The copy is made once per generation and shared by the matches of
    // every text typed meanwhile.
    QCoro::Task<std::optional<Matches>> matches(QString text, CancelToken token) const;
    // Entries were changed in place (names localized): the next match copies them again.
    void forgetMatchNames() const { m_matchNames.reset(); }

    // Ranks entries by how well their names match: higher scores first, equal scores by display
    // name, equal names in listing order. None when isCancelled answers true at a check.
    static std::optional<std::vector<Ranked>> rank(const QString& text, const std::vector<FileEntry>& entries,
                                                   const std::function<bool()>& isCancelled);

    // Publishes ranked rows: their nodes become the rows, with their matched positions.
    void show(const std::vector<Ranked>& ranked);
    // Filters the top-level nodes synchronously by the filter in force.
    void applyFilter();

private:
    // What ranking reads of a node, copied on the main thread: a whole entry is several times
    // bigger, and copying a million of them held the window up for seconds per typed key.
    struct NameOfNode {
        std::string name;
        QString unusual;   // the displayed name when it is not the name's own text; null otherwise
        NameKey key;
    };
    static std::optional<std::vector<Ranked>> rankNames(const QString& text, const std::vector<NameOfNode>& names,
                                                        const std::function<bool()>& isCancelled);
    using Names = std::shared_ptr<const std::vector<NameOfNode>>;
    static QCoro::Task<std::optional<Matches>> rankAway(QString text, Names names, std::int64_t generation,
                                                         CancelToken token);
    template<class Entry>
    void replaceWith(std::vector<Entry>& entries, bool preservingNodes, bool filterSynchronously, const Sort& sort);
    void rebuildIndex();
    // Indexes up to this many nodes left for later; true once none is left.
    bool indexWaiting(std::size_t most) const;
    void indexNodes(const FileNodes& nodes, const std::vector<std::size_t>& keyHashes, std::size_t from,
                    std::size_t to) const;
    void index(const std::shared_ptr<FileNode>& node);
    // Drops the node and its loaded descendants from the index.
    void unindex(const FileNode& node);
    // Rows after the top-level nodes changed: the nodes themselves without a filter, else
    // filtered at once or keeping their membership until the next published match.
    void followNodes(bool filterSynchronously, const FileNodes& previousRows);
    // Rows become the current nodes of the previous rows that are still listed, in their order.
    void keepRows(const FileNodes& previousRows);
    // Rows become the top-level nodes themselves (no filter applies), held once for both.
    void shareRows();
    void setRows(FileNodes rows);

    FileNodes m_nodes;
    FileNodes m_rows;           // unused while the rows are the nodes
    bool m_rowsAreNodes = false;
    // The nodes' next storage, made ahead while a big folder's batches come in.
    SpareRoom<FileNodes> m_nodesRoom;
    SplicedOut<std::shared_ptr<FileNode>> m_nodesOut;   // what their last splice left behind
    QString m_filter;
    std::int64_t m_generation = 0;
    // What the last match copied of the nodes, and the generation it was copied at.
    mutable Names m_matchNames;
    mutable std::int64_t m_matchNamesGeneration = -1;
    // Nodes by path key in one open-addressed table under the key's hash: the key itself is read
    // from the node, so the index holds no copy of it and makes no allocation per node.
    class PathIndex {
    public:
        std::shared_ptr<FileNode> find(std::string_view key) const;
        // Indexes the node under its key, in place of another node of that key.
        void set(const std::shared_ptr<FileNode>& node);
        // The same with the key's hash made before (ListingUpdate::keyHash).
        void set(const std::shared_ptr<FileNode>& node, std::size_t keyHash);
        // Asks the memory for the slot a key of this hash is looked for first: a batch's keys
        // land all over a big table, and waiting for each slot in turn was most of indexing them.
        void prefetch(std::size_t keyHash) const noexcept
        {
            if (!m_slots.empty())
                __builtin_prefetch(&m_slots[home(keyHash | 1, m_slots.size())], 1);
            // While a growth moves over, every key is looked for in the table before it too.
            if (!m_previous.empty())
                __builtin_prefetch(&m_previous[home(keyHash | 1, m_previous.size())]);
        }
        // Drops the node when it is the one indexed under its key.
        void erase(const FileNode& node);
        // Room for this many nodes without growing again.
        void reserve(std::size_t count);
        // Moves up to this many slots of what is left of the table before the last growth, and
        // lets it go once all moved; true then.
        bool finishGrowth(std::size_t slots)
        {
            m_room.drop();
            moveSome(slots);
            return m_previous.empty();
        }
        void clear();
        std::size_t size() const noexcept { return m_count; }

    private:
        struct Slot {
            std::size_t hash = 0;             // zero: never used
            std::shared_ptr<FileNode> node;   // none: free
        };
        // Slots in zeroed memory, where zero bytes are a slot never used: a new table costs no
        // pass over its slots, and its pages are first touched when nodes move in. Making and
        // dropping a table of a million slots element by element took most of an insertion.
        class Slots {
        public:
            Slots() noexcept = default;
            explicit Slots(std::size_t size);
            Slots(Slots&& other) noexcept
                : m_data(std::exchange(other.m_data, nullptr))
                , m_size(std::exchange(other.m_size, 0))
            {
            }
            Slots& operator=(Slots&& other) noexcept;
            ~Slots() { destroy(); }

            std::size_t size() const noexcept { return m_size; }
            bool empty() const noexcept { return m_size == 0; }
            Slot& operator[](std::size_t i) noexcept { return m_data[i]; }
            const Slot& operator[](std::size_t i) const noexcept { return m_data[i]; }
            // Frees a table none of whose slots holds a node any more, without visiting them.
            void releaseEmptied() noexcept;
            // Writes every page once, so that later writes meet no fresh page.
            void touch() noexcept;

        private:
            void destroy() noexcept;
            Slot* m_data = nullptr;
            std::size_t m_size = 0;
        };
        // Tables at least this big grow into one made ahead: the first touch of a fresh table's
        // pages on the GUI thread was most of indexing a batch of a 100,000-file folder.
        static constexpr std::size_t kRoomFrom = std::size_t(1) << 13;
        // Enough that the table before a growth is empty before the new one must grow.
        static constexpr std::size_t kMovesPerSet = 16;
        static std::size_t hashOf(std::string_view key);
        static std::size_t home(std::size_t hash, std::size_t size);
        // A key as text, or as an entry's key made only when a node with its hash is met.
        struct Key {
            std::string_view text;
            const FileEntry* entry = nullptr;
            mutable std::optional<std::string> made;
            bool isKeyOf(const FileNode& node) const;
        };
        static std::size_t slotOf(const Slots& slots, std::size_t hash, const Key& key);
        // The size of the table that takes this many nodes after the current one.
        std::size_t grownSize(std::size_t count) const;
        // The key's slot in the table before the growth when it was not moved yet.
        Slot* waiting(std::size_t hash, const Key& key);
        void grow(std::size_t capacity);
        // Moves up to this many slots of the table before the growth into the current one.
        void moveSome(std::size_t slots);

        Slots m_slots;      // at most three quarters full
        SpareRoom<Slots> m_room;   // the table after it, made ahead for a big index
        Slots m_previous;   // the table before the last growth, while it is moved over
        std::size_t m_moved = 0;        // slots of m_previous moved so far
        std::size_t m_count = 0;        // keys in both
    };
    // The index with every node in it: nodes left for later go in first.
    PathIndex& paths() const
    {
        indexWaiting(SIZE_MAX);
        return m_nodesByPath;
    }
    // Filled through paths() and indexWaiting(), which may complete it from a const lookup.
    mutable PathIndex m_nodesByPath;
    // The last batch's nodes, not indexed yet, with their key hashes when the batch had them.
    struct Waiting {
        FileNodes nodes;
        std::vector<std::size_t> keyHashes;
        std::size_t done = 0;
    };
    mutable Waiting m_waiting;
    // A waiting node costs about as much to index as this many slots of a growth to move.
    static constexpr std::size_t kSlotsPerWaitingNode = 4;
};

} // namespace vf
