/*
 * Keeps a pane's top-level nodes, the rows shown for them, and a hash index from path key to node
 * in step with each other. A change to the top-level nodes brings the list and the index up to
 * date first and the rows last, because kept rows are found again by key. The generation counter
 * moves with such changes, so a ranking can say which state its positions belong to. Filtering
 * runs either at once through applyFilter(), or in two steps: matches() ranks copied names away
 * from the main thread and show() publishes the ranks. A batch's nodes may wait outside the index,
 * and paths() lets them in before handing it out.
 */
#include "Browser/BrowserListing.h"

#include "Browser/OffMain.h"
#include "Browser/SpliceIn.h"
#include "Support/Collation.h"
#include "Support/PathSpelling.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <unordered_set>
#include <utility>

namespace vf {

std::shared_ptr<FileNode> BrowserListing::node(const URL& url) const
{
    return node(PathSpelling::shortSpelling(url));
}

std::shared_ptr<FileNode> BrowserListing::node(const std::string& key) const
{
    // Goes through paths(), so nodes a batch left for later are indexed before the lookup and
    // cannot be missed.
    return paths().find(key);
}

// Linear probing: a key's slot is the first one from its home that holds it or is free. A
// hash's home is its place scaled to the table, so the table may have any size.
std::size_t BrowserListing::PathIndex::home(std::size_t hash, std::size_t size)
{
    // The 128-bit product keeps the high part, which is always below size: a hash of 2^63 in a
    // table of 24 slots gives 12. The high bits of the hash decide, so forcing its lowest bit to
    // one hardly moves a home.
    return std::size_t((unsigned __int128)hash * size >> 64);
}

// set() and prefetch() put the same lowest bit into hashes made beforehand; the three must agree,
// or a node would be stored under one hash and looked for under another.
std::size_t BrowserListing::PathIndex::hashOf(std::string_view key)
{
    // Never zero: a zero hash marks a slot that never held a node.
    return ListingUpdate::keyHash(key) | 1;
}

// A slot that held a node holds its hash even once the node moved on, so probing passes it.
bool BrowserListing::PathIndex::Key::isKeyOf(const FileNode& node) const
{
    // Without an entry the key is plain text and needs no making.
    if (!entry)
        return node.entry.hasLocationKey(text);
    // The key made here is kept for the rest of the probe, so several nodes with an equal hash
    // cost one locationKey() call.
    if (!made)
        made = entry->locationKey();
    return node.entry.hasLocationKey(*made);
}

// No constructor runs on the slots: the code relies on zero bytes being both a zero hash and an
// empty shared_ptr.
BrowserListing::PathIndex::Slots::Slots(std::size_t size)
    : m_data(static_cast<Slot*>(std::calloc(size, sizeof(Slot))))
    , m_size(size)
{
    // calloc may answer null for zero slots, which is a valid empty table; null for a larger size
    // is a failure, including a byte count that overflows.
    if (!m_data && size > 0)
        throw std::bad_alloc();
}

BrowserListing::PathIndex::Slots& BrowserListing::PathIndex::Slots::operator=(Slots&& other) noexcept
{
    // Moving a table onto itself would otherwise free the very storage it is about to take.
    if (this != &other) {
        destroy();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void BrowserListing::PathIndex::Slots::destroy() noexcept
{
    // Visits every slot to drop its node reference, which is the pass that releaseEmptied()
    // spares.
    for (std::size_t i = 0; i < m_size; ++i)
        m_data[i].~Slot();
    releaseEmptied();
}

void BrowserListing::PathIndex::Slots::touch() noexcept
{
    // The bytes stay zero.
    faultInForWriting(m_data, m_size * sizeof(Slot));
}

// Runs no slot destructors, so every node must have been moved out before; one still held would
// never be released. Resetting the size makes empty() true and a second call harmless.
void BrowserListing::PathIndex::Slots::releaseEmptied() noexcept
{
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
}

// Gives the matching slot, or the first never-used slot when the key is absent, so callers look at
// its node to tell which. The table must have at least one slot with a zero hash, or the probe
// would not end. A slot with a hash but no node is walked past, as happens in a table being moved
// over.
std::size_t BrowserListing::PathIndex::slotOf(const Slots& slots, std::size_t hash, const Key& key)
{
    std::size_t i = home(hash, slots.size());
    while (slots[i].hash != 0 && !(slots[i].hash == hash && slots[i].node && key.isKeyOf(*slots[i].node)))
        i = i + 1 == slots.size() ? 0 : i + 1;
    return i;
}

BrowserListing::PathIndex::Slot* BrowserListing::PathIndex::waiting(std::size_t hash, const Key& key)
{
    if (m_previous.empty())
        return nullptr;
    // During a growth a key lives in exactly one of the two tables; a slot without a node here
    // means the key was moved already or never was in the old table.
    Slot& slot = m_previous[slotOf(m_previous, hash, key)];
    return slot.node ? &slot : nullptr;
}

std::shared_ptr<FileNode> BrowserListing::PathIndex::find(std::string_view key) const
{
    // Also covers a table without slots, where home() would have no slot to point at.
    if (m_count == 0)
        return nullptr;
    const std::size_t hash = hashOf(key);
    const Key text {key, nullptr, std::nullopt};
    if (const Slot& slot = m_slots[slotOf(m_slots, hash, text)]; slot.node)
        return slot.node;
    // The cast only lets the lookup share waiting() with set(); nothing is changed through it.
    const Slot* old = const_cast<PathIndex*>(this)->waiting(hash, text);
    return old ? old->node : nullptr;
}

void BrowserListing::PathIndex::set(const std::shared_ptr<FileNode>& node)
{
    set(node, ListingUpdate::keyHash(node->entry.locationKey()));
}

void BrowserListing::PathIndex::set(const std::shared_ptr<FileNode>& node, std::size_t keyHash)
{
    // Room comes before any slot is looked up, since growing replaces m_slots and would leave a
    // slot reference pointing into the wrong table. It counts one more node even when the key
    // turns out to be indexed already.
    reserve(m_count + 1);
    // Pays off a growth in small parts. A table of 8192 slots grows to 12288 at the 6145th node;
    // at 16 slots per call it is empty after 512 calls, well before the new one is full at 9216
    // nodes.
    moveSome(kMovesPerSet);
    const Key key {{}, &node->entry, std::nullopt};
    const std::size_t hash = keyHash | 1;
    // A key still in the old table is replaced there and moves over later with its slot. Putting
    // it in the new table as well would leave two nodes for one key, because moveSome() compares
    // no keys.
    if (Slot* old = waiting(hash, key)) {
        old->node = node;
        return;
    }
    Slot& slot = m_slots[slotOf(m_slots, hash, key)];
    // A taken slot means another node of the same key is being replaced, so the number of keys
    // stays the same.
    if (!slot.node)
        ++m_count;
    slot.hash = hash;
    slot.node = node;
}

void BrowserListing::PathIndex::erase(const FileNode& node)
{
    if (m_count == 0)
        return;
    // Rare while a growth is under way: finish it rather than erase from two tables.
    moveSome(m_previous.size());
    const std::string& key = node.entry.locationKey();
    std::size_t i = slotOf(m_slots, hashOf(key), Key {key, nullptr, std::nullopt});
    // Of two nodes with one key only one is indexed; erasing the other must leave that one in
    // place. An absent key ends here too, at a slot without a node.
    if (m_slots[i].node.get() != &node)
        return;
    // Shift back the slots after it that would not be found past a free one.
    const std::size_t size = m_slots.size();
    for (std::size_t j = i + 1 == size ? 0 : i + 1; m_slots[j].node; j = j + 1 == size ? 0 : j + 1) {
        const std::size_t at = home(m_slots[j].hash, size);
        // True when the node's home lies after the hole i and up to its own slot j, going round
        // the end. With the hole at 5 and a node at 7, home 6 stays, while home 5 moves into the
        // hole and 7 becomes the new hole. Wrapped, with the hole at 14 and a node at 1, home 15
        // stays and home 14 moves.
        const bool stays = i <= j ? (i < at && at <= j) : (i < at || at <= j);
        if (!stays) {
            m_slots[i] = std::move(m_slots[j]);
            i = j;
        }
    }
    // The last hole gets a zero hash as well, so probes end here again and the current table never
    // holds a slot with a hash but no node.
    m_slots[i] = Slot {};
    --m_count;
}

std::size_t BrowserListing::PathIndex::grownSize(std::size_t count) const
{
    // From 16 slots and 13 nodes the terms are 16, 24 and 18, so 24 wins. For 1000 nodes in an
    // empty index the last term gives 1334, of which three quarters just hold them. Adding node by
    // node, the half-step term wins both when a table is made ahead and when the growth comes, so
    // both ask for one size.
    return std::max<std::size_t>({16, m_slots.size() + m_slots.size() / 2, count * 4 / 3 + 1});
}

void BrowserListing::PathIndex::reserve(std::size_t count)
{
    // At most three quarters full; growing by half keeps it at least half full after.
    if (count * 4 <= m_slots.size() * 3) {
        // Once a big table is half full, the one after it is made ahead.
        if (m_slots.size() >= kRoomFrom && count * 2 > m_slots.size())
            m_room.prepare(grownSize(count), [](std::size_t size) {
                Slots made(size);
                made.touch();
                return made;
            });
        return;
    }
    // Reached, for example, at the 13th node of a 16-slot table: 13 * 4 is 52, over 16 * 3.
    grow(grownSize(count));
}

void BrowserListing::PathIndex::clear()
{
    m_room.drop();
    m_slots = {};
    m_previous = {};
    m_moved = 0;
    m_count = 0;
}

void BrowserListing::PathIndex::grow(std::size_t capacity)
{
    // There is room for one old table only, so an unfinished move must be completed before the
    // current table takes its place.
    moveSome(m_previous.size());
    // The nodes move over a few slots per later set(), so no one call pays for them all: a table
    // of a million nodes took tens of milliseconds to move at once.
    std::optional<Slots> room = m_room.take(capacity);
    // The new table exists before exchange() touches m_slots, so a failed allocation leaves the
    // index as it was.
    m_previous = std::exchange(m_slots, room ? std::move(*room) : Slots(capacity));
    m_moved = 0;
}

void BrowserListing::PathIndex::moveSome(std::size_t slots)
{
    if (m_previous.empty())
        return;
    const std::size_t end = std::min(m_previous.size(), m_moved + slots);
    const std::size_t capacity = m_slots.size();
    for (; m_moved < end; ++m_moved) {
        Slot& slot = m_previous[m_moved];
        if (!slot.node)
            continue;
        // Needs no key comparison: set() keeps each key in one table, so the node goes to the
        // first free slot from its home in the new size.
        std::size_t i = home(slot.hash, capacity);
        while (m_slots[i].node)
            i = i + 1 == capacity ? 0 : i + 1;
        // The hash stays behind: lookups of nodes not moved yet probe past this slot.
        m_slots[i] = Slot {slot.hash, std::move(slot.node)};
    }
    // Once all slots are passed none holds a node, which is what releaseEmptied() requires. An
    // empty m_previous is from then on the sign that no growth is under way.
    if (m_moved == m_previous.size()) {
        m_previous.releaseEmptied();
        m_moved = 0;
    }
}

void BrowserListing::clear()
{
    ++m_generation;
    m_nodes.clear();
    m_matchNames.reset();
    setRows({});
    m_nodesRoom.drop();
    m_nodesOut.drop();
    // Nodes left for later go before the index is emptied and without paths(); if they stayed, the
    // next lookup would index items that are no longer listed.
    m_waiting = {};
    m_nodesByPath.clear();
}

namespace {

// The overloads of nodeFor(), take() and entryOf() let replaceWith() treat plain entries, keyed
// entries and ready nodes alike. Those with a non-const parameter move out of the element, so it
// is spent afterwards and its key must be read before.
std::shared_ptr<FileNode> nodeFor(const FileEntry& entry)
{
    return std::make_shared<FileNode>(entry);
}

std::shared_ptr<FileNode> nodeFor(KeyedEntry& keyed)
{
    return std::make_shared<FileNode>(std::move(keyed));
}

void take(FileNode& node, const FileEntry& entry)
{
    node.setEntry(entry);
}

void take(FileNode& node, KeyedEntry& keyed)
{
    node.update(std::move(keyed));
}

std::shared_ptr<FileNode> nodeFor(std::shared_ptr<FileNode>& node)
{
    return std::move(node);
}

void take(FileNode& node, std::shared_ptr<FileNode>& fresh)
{
    // Read while the fresh node still has its entry, which the next statement moves into the node
    // that stays. The fresh node itself is not listed.
    NameKey key = fresh->nameKey();
    node.update(KeyedEntry {std::move(fresh->entry), std::move(key)});
}

const FileEntry& entryOf(const std::shared_ptr<FileNode>& node)
{
    return node->entry;
}

const FileEntry& entryOf(const FileEntry& entry)
{
    return entry;
}

const FileEntry& entryOf(const KeyedEntry& keyed)
{
    return keyed.entry;
}

} // namespace

void BrowserListing::replace(const std::vector<FileEntry>& entries, bool preservingNodes, bool filterSynchronously,
                             const Sort& sort)
{
    // replaceWith() takes a list whose elements it may use up, so the caller's own list is copied.
    std::vector<FileEntry> copy = entries;
    replaceWith(copy, preservingNodes, filterSynchronously, sort);
}

void BrowserListing::replace(ListingUpdate listing, bool preservingNodes, bool filterSynchronously, const Sort& sort)
{
    if (listing.nodes.empty())
        replaceWith(listing.entries, preservingNodes, filterSynchronously, sort);
    else
        replaceWith(listing.nodes, preservingNodes, filterSynchronously, sort);
}

template<class Entry>
void BrowserListing::replaceWith(std::vector<Entry>& entries, bool preservingNodes, bool filterSynchronously,
                                 const Sort& sort)
{
    // Copied before m_nodes changes, because rows() may be m_nodes itself.
    const FileNodes previousRows = filterSynchronously ? FileNodes {} : rows();
    FileNodes fresh;
    fresh.reserve(entries.size());
    for (auto& entry : entries) {
        std::shared_ptr<FileNode> reused;
        if (preservingNodes) {
            auto found = paths().find(entryOf(entry).locationKey());
            // A child of an expanded folder is never moved to the top level.
            if (found && found->parent.expired())
                reused = std::move(found);
        }
        if (reused) {
            take(*reused, entry);
            fresh.push_back(std::move(reused));
        } else {
            fresh.push_back(nodeFor(entry));
        }
    }
    // Without a sort function the nodes keep the order of the entries.
    if (sort)
        sort(fresh);
    ++m_generation;
    m_nodes = std::move(fresh);
    // Must precede keepRows(), which finds the new node of each old row through the index.
    rebuildIndex();
    if (filterSynchronously) {
        applyFilter();
        return;
    }
    keepRows(previousRows);
}

std::optional<FileNodes> BrowserListing::insert(ListingUpdate& batch, bool filterSynchronously, bool indexLater)
{
    // All checks come before makeNodes() and the first change, so a refused batch and the listing
    // both stay as they were.
    if (!batch.isBatch || batch.countBefore() != m_nodes.size() || batch.positions.size() != batch.size())
        return std::nullopt;
    for (std::size_t i = 0; i < batch.positions.size(); ++i) {
        // Positions must rise strictly, start at zero or later and stay below the final count.
        // Positions 2, 2 fail because the second must be at least 3.
        if (batch.positions[i] < (i ? batch.positions[i - 1] + 1 : 0) || std::size_t(batch.positions[i]) >= batch.count)
            return std::nullopt;
    }
    // Decided before the splice, while both sizes still describe the old list.
    const bool rowsAreNodes = filterSynchronously && m_filter.isEmpty() && rows().size() == m_nodes.size();
    const FileNodes previousRows = filterSynchronously || rowsAreNodes ? FileNodes {} : rows();
    batch.makeNodes();
    // m_waiting has room for one batch, so the one before goes into the index before the
    // assignment below would overwrite it.
    indexWaiting(SIZE_MAX);
    const bool hashed = batch.keyHashes.size() == batch.nodes.size();
    if (indexLater) {
        // The pointers are copied, as the batch's own list is still needed for the splice and for
        // the answer.
        m_waiting.nodes = batch.nodes;
        if (hashed)
            m_waiting.keyHashes = std::move(batch.keyHashes);
    } else {
        m_nodesByPath.reserve(m_nodesByPath.size() + batch.nodes.size());
        indexNodes(batch.nodes, batch.keyHashes, 0, batch.nodes.size());
    }
    ++m_generation;
    spliceInApart(m_nodes, batch.positions, batch.nodes, m_nodesRoom, m_nodesOut);
    // Without a synchronous filter, followNodes() looks the old rows up by key, and with rows to
    // look up this indexes the new nodes at once even when indexLater was asked for.
    if (rowsAreNodes)
        shareRows();
    else
        followNodes(filterSynchronously, previousRows);
    return std::move(batch.nodes);
}

bool BrowserListing::indexWaiting(std::size_t most) const
{
    if (m_waiting.nodes.empty())
        return true;
    // Reserves for the whole batch on the first part only, so later parts meet a table that is
    // already large enough.
    if (m_waiting.done == 0)
        m_nodesByPath.reserve(m_nodesByPath.size() + m_waiting.nodes.size());
    // Compares what is left instead of adding first, since most may be SIZE_MAX: with 40 done, 40
    // + SIZE_MAX would wrap to 39. With 100 nodes, 40 done and most 25, the end is 65.
    const std::size_t to = m_waiting.nodes.size() - m_waiting.done <= most ? m_waiting.nodes.size()
                                                                            : m_waiting.done + most;
    indexNodes(m_waiting.nodes, m_waiting.keyHashes, m_waiting.done, to);
    m_waiting.done = to;
    if (to < m_waiting.nodes.size())
        return false;
    m_waiting = {};
    return true;
}

void BrowserListing::indexNodes(const FileNodes& nodes, const std::vector<std::size_t>& keyHashes, std::size_t from,
                                std::size_t to) const
{
    // Hashes are used only when there is one per node; otherwise set() makes each from the node's
    // key.
    const bool hashed = keyHashes.size() == nodes.size();
    constexpr std::size_t ahead = 16;
    // The nodes were made on the pool: each one's first read here (is it a header, and its count
    // of references as the index takes it) waited for the memory, as long as its slot did.
    const auto prefetchNode = [&nodes](std::size_t i) {
        const auto* node = nodes[i].get();
        __builtin_prefetch(&node->group);
        // Aims at the reference counts that make_shared keeps in front of the object, since
        // copying the pointer writes them. A prefetch is only a hint, so a different layout would
        // cost time and not correctness.
        __builtin_prefetch(reinterpret_cast<const char*>(node) - 16, 1);
    };
    // Covers the first 16 nodes, which the main loop never asks for ahead: for nodes 0 to 99 this
    // takes 0 to 15 and the loop, at node i, takes i + 16.
    for (std::size_t i = from; i < std::min(from + ahead, to); ++i) {
        prefetchNode(i);
        if (hashed)
            m_nodesByPath.prefetch(keyHashes[i]);
    }
    for (std::size_t i = from; i < to; ++i) {
        if (i + ahead < to) {
            prefetchNode(i + ahead);
            if (hashed)
                m_nodesByPath.prefetch(keyHashes[i + ahead]);
        }
        if (nodes[i]->isGroupHeader())
            continue;
        if (hashed)
            m_nodesByPath.set(nodes[i], keyHashes[i]);
        else
            m_nodesByPath.set(nodes[i]);
    }
}

void BrowserListing::remove(const std::vector<int>& indexes, bool filterSynchronously)
{
    if (indexes.empty())
        return;
    const bool rowsAreNodes = filterSynchronously && m_filter.isEmpty() && rows().size() == m_nodes.size();
    const FileNodes previousRows = filterSynchronously || rowsAreNodes ? FileNodes {} : rows();
    // Both lists lose the same places, in place.
    const auto takeOut = [&indexes](FileNodes& list) {
        // One cursor walks the indexes beside the list, so they must be ascending and without
        // repeats; with 3, 1 it would wait at 3 and never take out 1. From A B C D, indexes 1, 2
        // leave A D. Before the first gap each pointer is moved onto itself, which shared_ptr
        // allows.
        std::size_t kept = 0;
        std::size_t next = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (next < indexes.size() && std::size_t(indexes[next]) == i)
                ++next;
            else
                list[kept++] = std::move(list[i]);
        }
        list.resize(kept);
    };
    // Comes before takeOut(), while the indexes still name the right nodes and the list still
    // holds them.
    for (const int index : indexes)
        unindex(*m_nodes[std::size_t(index)]);
    ++m_generation;
    takeOut(m_nodes);
    if (rowsAreNodes)
        shareRows();
    else
        followNodes(filterSynchronously, previousRows);
}

BrowserListing::Changes BrowserListing::update(std::vector<KeyedEntry> entries, bool filterSynchronously)
{
    Changes changes;
    const FileNodes previousRows = filterSynchronously ? FileNodes {} : rows();
    // The node that stays for each entry; none for a new one.
    FileNodes fresh(entries.size());
    std::vector<const FileNode*> kept;
    kept.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Matching only collects what stays; entries are compared and nodes changed further down,
        // once it is known which nodes leave.
        auto found = paths().find(entries[i].entry.locationKey());
        // A child of an expanded folder is never moved to the top level.
        if (found && found->parent.expired() && !found->isGroupHeader()) {
            fresh[i] = std::move(found);
            kept.push_back(fresh[i].get());
        }
    }
    // Nodes that stayed in the same order are a subsequence of the nodes before: one walk finds
    // the ones that left. Otherwise a set says which stayed.
    std::vector<char> gone(m_nodes.size(), 0);
    // With nodes A B C D and kept A C D, the walk marks B and reaches the end in order. With kept
    // B A, it marks A on the way to B, then runs out looking for A and reports a new order. An
    // item listed twice also runs out, and so reaches the set below.
    std::size_t j = 0;
    for (const FileNode* node : kept) {
        while (j < m_nodes.size() && m_nodes[j].get() != node)
            gone[j++] = 1;
        if (j == m_nodes.size()) {
            changes.reordered = true;
            break;
        }
        ++j;
    }
    if (!changes.reordered) {
        for (; j < m_nodes.size(); ++j)
            gone[j] = 1;
    } else {
        std::unordered_set<const FileNode*> staying;
        staying.reserve(kept.size());
        for (auto& node : fresh) {
            // The same item twice in a listing gets a node of its own the second time.
            if (node && !staying.insert(node.get()).second)
                node.reset();
        }
        // Writes every mark anew, since the walk that was broken off may have marked nodes that
        // stay.
        for (std::size_t k = 0; k < m_nodes.size(); ++k)
            gone[k] = !staying.contains(m_nodes[k].get());
    }
    for (std::size_t k = 0; k < m_nodes.size(); ++k) {
        if (gone[k]) {
            // Indexes refer to the old list, so this pass must end before m_nodes is replaced.
            changes.removed.push_back(int(k));
            unindex(*m_nodes[k]);
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!fresh[i]) {
            fresh[i] = std::make_shared<FileNode>(std::move(entries[i]));
            index(fresh[i]);
            changes.inserted.push_back(int(i));
        } else if (!(fresh[i]->entry == entries[i].entry)) {
            fresh[i]->update(std::move(entries[i]));
            changes.updated.push_back(fresh[i]);
        }
    }
    ++m_generation;
    m_nodes = std::move(fresh);
    followNodes(filterSynchronously, previousRows);
    // The entries of the items that did not change are not needed: freeing them is not the
    // main thread's work.
    releaseOffMain(std::move(entries));
    return changes;
}

std::shared_ptr<FileNode> BrowserListing::updateEntry(FileEntry entry)
{
    auto found = node(entry.locationKey());
    if (!found || found->isGroupHeader())
        return nullptr;
    // The node was found by this entry's key, so the index stays right. The rows are not matched
    // again; the new generation makes the next matches() copy the names afresh.
    found->setEntry(std::move(entry));
    ++m_generation;
    return found;
}

void BrowserListing::followNodes(bool filterSynchronously, const FileNodes& previousRows)
{
    // Only the other branch reads previousRows, so callers hand over an empty list when filtering
    // at once.
    if (filterSynchronously) {
        // New nodes have no match positions to clear.
        if (m_filter.isEmpty())
            shareRows();
        else
            applyFilter();
        return;
    }
    keepRows(previousRows);
}

void BrowserListing::keepRows(const FileNodes& previousRows)
{
    FileNodes kept;
    kept.reserve(previousRows.size());
    // Rows whose key is gone drop out, and a row whose node was replaced gets the new one. New
    // items are not added, even without a filter, because the rows are now a list of their own.
    for (const auto& row : previousRows) {
        if (auto current = node(row->entry.locationKey()))
            kept.push_back(std::move(current));
    }
    setRows(std::move(kept));
}

void BrowserListing::shareRows()
{
    m_rowsAreNodes = true;
    // Swapping with an empty list gives the storage back, where clear() would keep its capacity.
    FileNodes().swap(m_rows);
}

void BrowserListing::setRows(FileNodes rows)
{
    m_rowsAreNodes = false;
    m_rows = std::move(rows);
}

void BrowserListing::replaceChildren(const std::shared_ptr<FileNode>& parent, const std::vector<FileEntry>& entries,
                                     const Sort& sort)
{
    std::unordered_map<URL, std::shared_ptr<FileNode>> current;
    if (parent->children) {
        for (const auto& child : *parent->children)
            current[child->entry.url()] = child;   // of two children with one URL the later counts
    }
    FileNodes children;
    children.reserve(entries.size());
    for (const auto& entry : entries) {
        auto it = current.find(entry.url());
        if (it != current.end()) {
            // A child that stays keeps its node, and with it its own loaded children and its link
            // to the parent.
            it->second->setEntry(entry);
            children.push_back(it->second);
        } else {
            auto child = std::make_shared<FileNode>(entry);
            child->parent = parent;
            children.push_back(std::move(child));
        }
    }
    if (sort)
        sort(children);
    // An empty list of entries still sets children, which differs from a node whose children were
    // never loaded.
    parent->children = std::move(children);
    // Children that left may have had loaded descendants, so the index is made again from the
    // nodes. The generation stays, as the top-level list did not change.
    rebuildIndex();
}

void BrowserListing::sort(const Sort& sort)
{
    FileNodes copy = m_nodes;
    if (sort)
        sort(copy);
    // Ranks are positions in m_nodes, so a new order makes earlier ones void. The index needs no
    // work, since it maps keys to nodes regardless of order.
    ++m_generation;
    m_nodes = std::move(copy);
    applyFilter();
}

void BrowserListing::replaceGroups(const std::vector<ResultGroup>& groups)
{
    ++m_generation;
    FileNodes headers;
    for (const auto& group : groups) {
        if (group.entries.empty())
            continue;
        // A header borrows the first entry of its group and so has the same key as its first
        // child. That is why headers stay out of the index: a lookup must give the item itself.
        auto header = std::make_shared<FileNode>(group.entries.front());
        header->group = std::make_unique<FileNode::Group>(FileNode::Group {group.title, group.detail});
        FileNodes children;
        children.reserve(group.entries.size());
        for (const auto& entry : group.entries) {
            auto child = std::make_shared<FileNode>(entry);
            // The link up is weak while the header owns its children, so the two do not keep each
            // other alive.
            child->parent = header;
            children.push_back(std::move(child));
        }
        header->children = std::move(children);
        headers.push_back(std::move(header));
    }
    m_nodes = std::move(headers);
    rebuildIndex();
    applyFilter();
}

std::optional<FileNodes> BrowserListing::updateResults(const std::vector<FileEntry>& entries, bool sorted)
{
    // The index is smaller than the list when two nodes share a key and larger when children are
    // loaded; in both cases nodes and entries cannot be paired one to one.
    if (paths().size() != m_nodes.size() || m_nodes.size() != entries.size())
        return std::nullopt;
    for (const auto& node : m_nodes) {
        if (node->isGroupHeader() || node->children)
            return std::nullopt;
    }
    std::unordered_map<std::string, const FileEntry*> byKey;
    byKey.reserve(entries.size());
    for (const auto& entry : entries) {
        if (!byKey.emplace(entry.locationKey(), &entry).second)
            return std::nullopt;
    }
    std::vector<std::pair<std::shared_ptr<FileNode>, const FileEntry*>> changed;
    for (const auto& node : m_nodes) {
        auto it = byKey.find(node->entry.locationKey());
        // With equal counts and no repeated key, finding every node proves that both sides hold
        // the same items. Their order is not compared.
        if (it == byKey.end())
            return std::nullopt;
        // Changes are only collected here, so giving up at a later node leaves the listing as it
        // was.
        if (!(*it->second == node->entry))
            changed.emplace_back(node, it->second);
    }
    if (changed.empty())
        return FileNodes {};
    if (sorted)
        return std::nullopt;   // the new values may change the order: the caller replaces and sorts
    ++m_generation;
    FileNodes result;
    result.reserve(changed.size());
    for (auto& [node, entry] : changed) {
        node->setEntry(*entry);
        result.push_back(node);
    }
    return result;
}

QCoro::Task<std::optional<BrowserListing::Matches>> BrowserListing::matches(QString text, CancelToken token) const
{
    // Each typed key starts a match: at a million names the copy cost the window more than a
    // second per key, so the keys typed against one generation share it.
    if (!m_matchNames || m_matchNamesGeneration != m_generation) {
        // Lets the old copy go before the new one is built, unless a running match still shares
        // it.
        m_matchNames.reset();
        auto names = std::make_shared<std::vector<NameOfNode>>();
        names->reserve(m_nodes.size());
        for (const auto& node : m_nodes) {
            // A null string marks a name shown as it is; rankNames() turns it back into a null
            // pointer for nameMatch().
            const QString* unusual = node->entry.unusualDisplayName();
            names->push_back(NameOfNode {node->entry.name(), unusual ? *unusual : QString(), node->nameKey()});
        }
        m_matchNames = std::move(names);
        m_matchNamesGeneration = m_generation;
    }
    // The ranking is a static coroutine: nothing of the listing is touched once it suspends.
    return rankAway(std::move(text), m_matchNames, m_generation, std::move(token));
}

QCoro::Task<std::optional<BrowserListing::Matches>> BrowserListing::rankAway(QString text, Names names,
                                                                               std::int64_t generation, CancelToken token)
{
    // The text is copied into the work because the result needs it again after the wait, while the
    // names are handed over and stay alive as long as the work does.
    auto work = [text, names = std::move(names), token]() {
        return rankNames(text, *names, [&token] { return token.isCancelled(); });
    };
    std::optional<std::vector<Ranked>> ranked = co_await offMain(std::move(work));
    // The token is asked again, since it may have been cancelled after the last check within the
    // ranking.
    if (!ranked || token.isCancelled())
        co_return std::nullopt;
    Matches result;
    result.text = std::move(text);
    result.generation = generation;
    result.rows = std::move(*ranked);
    co_return result;
}

namespace {

// Ranks count items: matchAt(i) matches the i-th name, keyAt(i) gives its display name's key.
template<class MatchAt, class KeyAt>
std::optional<std::vector<BrowserListing::Ranked>> rankBy(std::size_t count, const MatchAt& matchAt, const KeyAt& keyAt,
                                                          const std::function<bool()>& isCancelled)
{
    struct Kept {
        int index;
        int score;
        std::vector<int> indices;
    };
    std::vector<Kept> kept;
    std::vector<NameKey> keys;
    for (std::size_t i = 0; i < count; ++i) {
        // The check also falls on item 0, so a match cancelled beforehand reads no name. The sort
        // below is not interrupted.
        if (i % BrowserListing::kCancelCheckInterval == 0 && isCancelled && isCancelled())
            return std::nullopt;
        if (auto match = matchAt(i)) {
            kept.push_back(Kept {int(i), match->score, std::move(match->indices)});
            keys.push_back(keyAt(i));
        }
    }
    // Positions are sorted, not the keys themselves: a key has no move and each copy counts.
    std::vector<std::size_t> order(kept.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Scores 5, 9, 5 for the names b, a, a give the order 1, 2, 0: the best score first, then a
    // before b. Being stable, the sort leaves equal names in listing order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (kept[a].score != kept[b].score)
            return kept[a].score > kept[b].score;
        return keys[a].compare(keys[b]) < 0;
    });
    std::vector<BrowserListing::Ranked> result;
    result.reserve(kept.size());
    for (std::size_t k : order)
        result.push_back(BrowserListing::Ranked {kept[k].index, std::move(kept[k].indices)});
    return result;
}

} // namespace

std::optional<std::vector<BrowserListing::Ranked>> BrowserListing::rank(const QString& text,
                                                                        const std::vector<FileEntry>& entries,
                                                                        const std::function<bool()>& isCancelled)
{
    return rankBy(
        entries.size(), [&](std::size_t i) { return entries[i].nameMatch(text); },
        [&](std::size_t i) { return NameKey::of(entries[i].displayName()); }, isCancelled);
}

std::optional<std::vector<BrowserListing::Ranked>> BrowserListing::rankNames(const QString& text,
                                                                             const std::vector<NameOfNode>& names,
                                                                             const std::function<bool()>& isCancelled)
{
    return rankBy(
        names.size(),
        [&](std::size_t i) {
            const NameOfNode& n = names[i];
            return FileEntry::nameMatch(text, n.name, n.unusual.isNull() ? nullptr : &n.unusual);
        },
        [&](std::size_t i) { return names[i].key; }, isCancelled);
}

void BrowserListing::show(const std::vector<Ranked>& ranked)
{
    // Clears every node first, so items that no longer match lose their marked positions.
    for (const auto& node : m_nodes)
        node->matchIndices.clear();
    FileNodes rows;
    rows.reserve(ranked.size());
    for (const auto& r : ranked) {
        // Ranks must come from the present list: this check only skips positions outside it, and
        // cannot tell that a position now belongs to another node.
        if (r.index < 0 || std::size_t(r.index) >= m_nodes.size())
            continue;
        const auto& node = m_nodes[std::size_t(r.index)];
        node->matchIndices = r.indices;
        rows.push_back(node);
    }
    setRows(std::move(rows));
}

void BrowserListing::applyFilter()
{
    if (m_filter.isEmpty()) {
        for (const auto& node : m_nodes)
            node->matchIndices.clear();
        shareRows();
        // Typing is over: the names copied for it go.
        m_matchNames.reset();
        return;
    }
    std::vector<FileEntry> entries;
    entries.reserve(m_nodes.size());
    for (const auto& node : m_nodes)
        entries.push_back(node->entry);
    // Without a cancel function rank() always gives a result, so the rows are always published.
    if (auto ranked = rank(m_filter, entries, {}))
        show(*ranked);
}

void BrowserListing::index(const std::shared_ptr<FileNode>& node)
{
    if (!node->isGroupHeader())
        paths().set(node);
}

void BrowserListing::unindex(const FileNode& node)
{
    if (!node.isGroupHeader()) {
        // paths() first lets waiting nodes in, so a node that leaves is erased now and cannot slip
        // into the index later.
        paths().erase(node);
    }
    if (node.children) {
        for (const auto& child : *node.children)
            unindex(*child);
    }
}

void BrowserListing::rebuildIndex()
{
    // The walk below reaches every listed node, waiting ones included, so what was left for later
    // is dropped instead of indexed first.
    m_waiting = {};
    m_nodesByPath.clear();
    m_nodesByPath.reserve(m_nodes.size());
    // Reverse display order, so the occurrence first in display order is the one indexed.
    FileNodes stack = m_nodes;
    // Taking from the back sets later nodes first and set() replaces a node of the same key: of
    // two at positions 1 and 4, the one at 1 is set last and stays. An explicit stack also keeps
    // deep folders from recursing.
    while (!stack.empty()) {
        auto node = std::move(stack.back());
        stack.pop_back();
        if (!node->isGroupHeader())
            m_nodesByPath.set(node);
        if (node->children) {
            for (const auto& child : *node->children)
                stack.push_back(child);
        }
    }
}

} // namespace vf
