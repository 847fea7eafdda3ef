#include "Browser/BrowserListing.h"

#include "Browser/Collation.h"
#include "Browser/OffMain.h"
#include "Support/PathSpelling.h"

#include <algorithm>
#include <unordered_set>

namespace vf {

std::shared_ptr<FileNode> BrowserListing::node(const URL& url) const
{
    return node(PathSpelling::shortSpelling(url));
}

std::shared_ptr<FileNode> BrowserListing::node(const std::string& key) const
{
    auto it = m_nodesByPath.find(key);
    return it == m_nodesByPath.end() ? nullptr : it->second;
}

void BrowserListing::clear()
{
    ++m_generation;
    m_nodes.clear();
    m_rows.clear();
    m_nodesByPath.clear();
}

namespace {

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
    node.entry = entry;
}

void take(FileNode& node, KeyedEntry& keyed)
{
    node.update(std::move(keyed));
}

const FileEntry& entryOf(const FileEntry& entry)
{
    return entry;
}

const FileEntry& entryOf(const KeyedEntry& keyed)
{
    return keyed.entry;
}

// The list with `added` put in at their ascending positions in the result.
FileNodes splicedIn(FileNodes& list, const std::vector<int>& positions, FileNodes added)
{
    FileNodes result;
    result.reserve(list.size() + added.size());
    std::size_t old = 0;
    for (std::size_t i = 0; i < added.size(); ++i) {
        while (result.size() < std::size_t(positions[i]))
            result.push_back(std::move(list[old++]));
        result.push_back(std::move(added[i]));
    }
    while (old < list.size())
        result.push_back(std::move(list[old++]));
    return result;
}

} // namespace

void BrowserListing::replace(const std::vector<FileEntry>& entries, bool preservingNodes, bool filterSynchronously,
                             const Sort& sort)
{
    std::vector<FileEntry> copy = entries;
    replaceWith(copy, preservingNodes, filterSynchronously, sort);
}

void BrowserListing::replace(std::vector<KeyedEntry> entries, bool preservingNodes, bool filterSynchronously,
                             const Sort& sort)
{
    replaceWith(entries, preservingNodes, filterSynchronously, sort);
}

template<class Entry>
void BrowserListing::replaceWith(std::vector<Entry>& entries, bool preservingNodes, bool filterSynchronously,
                                 const Sort& sort)
{
    const FileNodes previousRows = filterSynchronously ? FileNodes {} : m_rows;
    FileNodes fresh;
    fresh.reserve(entries.size());
    for (auto& entry : entries) {
        std::shared_ptr<FileNode> reused;
        if (preservingNodes) {
            auto it = m_nodesByPath.find(entryOf(entry).locationKey());
            // A child of an expanded folder is never moved to the top level.
            if (it != m_nodesByPath.end() && it->second->parent.expired())
                reused = it->second;
        }
        if (reused) {
            take(*reused, entry);
            fresh.push_back(std::move(reused));
        } else {
            fresh.push_back(nodeFor(entry));
        }
    }
    if (sort)
        sort(fresh);
    ++m_generation;
    m_nodes = std::move(fresh);
    rebuildIndex();
    if (filterSynchronously) {
        applyFilter();
        return;
    }
    FileNodes kept;
    kept.reserve(previousRows.size());
    for (const auto& row : previousRows) {
        if (auto current = node(row->entry.locationKey()))
            kept.push_back(std::move(current));
    }
    m_rows = std::move(kept);
}

bool BrowserListing::insert(ListingUpdate batch, bool filterSynchronously)
{
    if (!batch.isBatch || batch.countBefore() != m_nodes.size() || batch.positions.size() != batch.entries.size())
        return false;
    for (std::size_t i = 0; i < batch.positions.size(); ++i) {
        if (batch.positions[i] < (i ? batch.positions[i - 1] + 1 : 0) || std::size_t(batch.positions[i]) >= batch.count)
            return false;
    }
    const bool rowsAreNodes = filterSynchronously && m_filter.isEmpty() && m_rows.size() == m_nodes.size();
    const FileNodes previousRows = filterSynchronously || rowsAreNodes ? FileNodes {} : m_rows;
    FileNodes added;
    added.reserve(batch.entries.size());
    for (KeyedEntry& entry : batch.entries) {
        added.push_back(std::make_shared<FileNode>(std::move(entry)));
        index(added.back());
    }
    ++m_generation;
    if (rowsAreNodes)
        m_rows = splicedIn(m_rows, batch.positions, added);
    m_nodes = splicedIn(m_nodes, batch.positions, std::move(added));
    if (!rowsAreNodes)
        followNodes(filterSynchronously, previousRows);
    return true;
}

BrowserListing::Changes BrowserListing::update(std::vector<KeyedEntry> entries, bool filterSynchronously)
{
    Changes changes;
    const FileNodes previousRows = filterSynchronously ? FileNodes {} : m_rows;
    // The node that stays for each entry; none for a new one.
    FileNodes fresh(entries.size());
    std::vector<const FileNode*> kept;
    kept.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto it = m_nodesByPath.find(entries[i].entry.locationKey());
        // A child of an expanded folder is never moved to the top level.
        if (it != m_nodesByPath.end() && it->second->parent.expired() && !it->second->isGroupHeader()) {
            fresh[i] = it->second;
            kept.push_back(fresh[i].get());
        }
    }
    // Nodes that stayed in the same order are a subsequence of the nodes before: one walk finds
    // the ones that left. Otherwise a set says which stayed.
    std::vector<char> gone(m_nodes.size(), 0);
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
        for (std::size_t k = 0; k < m_nodes.size(); ++k)
            gone[k] = !staying.contains(m_nodes[k].get());
    }
    for (std::size_t k = 0; k < m_nodes.size(); ++k) {
        if (gone[k]) {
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
    return changes;
}

std::shared_ptr<FileNode> BrowserListing::updateEntry(FileEntry entry)
{
    auto found = node(entry.locationKey());
    if (!found || found->isGroupHeader())
        return nullptr;
    found->entry = std::move(entry);
    ++m_generation;
    return found;
}

void BrowserListing::followNodes(bool filterSynchronously, const FileNodes& previousRows)
{
    if (filterSynchronously) {
        // New nodes have no match positions to clear.
        if (m_filter.isEmpty())
            m_rows = m_nodes;
        else
            applyFilter();
        return;
    }
    FileNodes kept;
    kept.reserve(previousRows.size());
    for (const auto& row : previousRows) {
        if (auto current = node(row->entry.locationKey()))
            kept.push_back(std::move(current));
    }
    m_rows = std::move(kept);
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
            it->second->entry = entry;
            children.push_back(it->second);
        } else {
            auto child = std::make_shared<FileNode>(entry);
            child->parent = parent;
            children.push_back(std::move(child));
        }
    }
    if (sort)
        sort(children);
    parent->children = std::move(children);
    rebuildIndex();
}

void BrowserListing::sort(const Sort& sort)
{
    FileNodes copy = m_nodes;
    if (sort)
        sort(copy);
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
        auto header = std::make_shared<FileNode>(group.entries.front());
        header->groupTitle = group.title;
        header->groupDetail = group.detail;
        FileNodes children;
        children.reserve(group.entries.size());
        for (const auto& entry : group.entries) {
            auto child = std::make_shared<FileNode>(entry);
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
    if (m_nodesByPath.size() != m_nodes.size() || m_nodes.size() != entries.size())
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
        if (it == byKey.end())
            return std::nullopt;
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
        node->entry = *entry;
        result.push_back(node);
    }
    return result;
}

QCoro::Task<std::optional<BrowserListing::Matches>> BrowserListing::matches(QString text, CancelToken token) const
{
    std::vector<FileEntry> entries;
    entries.reserve(m_nodes.size());
    for (const auto& node : m_nodes)
        entries.push_back(node->entry);
    // The ranking is a static coroutine: nothing of the listing is touched once it suspends.
    return rankAway(std::move(text), std::move(entries), m_generation, std::move(token));
}

QCoro::Task<std::optional<BrowserListing::Matches>> BrowserListing::rankAway(QString text, std::vector<FileEntry> entries,
                                                                               std::int64_t generation, CancelToken token)
{
    auto work = [text, entries = std::move(entries), token]() {
        return rank(text, entries, [&token] { return token.isCancelled(); });
    };
    std::optional<std::vector<Ranked>> ranked = co_await offMain(std::move(work));
    if (!ranked || token.isCancelled())
        co_return std::nullopt;
    Matches result;
    result.text = std::move(text);
    result.generation = generation;
    result.rows = std::move(*ranked);
    co_return result;
}

std::optional<std::vector<BrowserListing::Ranked>> BrowserListing::rank(const QString& text,
                                                                        const std::vector<FileEntry>& entries,
                                                                        const std::function<bool()>& isCancelled)
{
    struct Kept {
        int index;
        int score;
        std::vector<int> indices;
        QCollatorSortKey name;
    };
    std::vector<Kept> kept;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i % kCancelCheckInterval == 0 && isCancelled && isCancelled())
            return std::nullopt;
        if (auto match = entries[i].nameMatch(text))
            kept.push_back(Kept {int(i), match->score, std::move(match->indices),
                                 Collation::sortKey(entries[i].displayName())});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.name.compare(b.name) < 0;
    });
    std::vector<Ranked> result;
    result.reserve(kept.size());
    for (auto& k : kept)
        result.push_back(Ranked {k.index, std::move(k.indices)});
    return result;
}

void BrowserListing::show(const std::vector<Ranked>& ranked)
{
    for (const auto& node : m_nodes)
        node->matchIndices.clear();
    FileNodes rows;
    rows.reserve(ranked.size());
    for (const auto& r : ranked) {
        if (r.index < 0 || std::size_t(r.index) >= m_nodes.size())
            continue;
        const auto& node = m_nodes[std::size_t(r.index)];
        node->matchIndices = r.indices;
        rows.push_back(node);
    }
    m_rows = std::move(rows);
}

void BrowserListing::applyFilter()
{
    if (m_filter.isEmpty()) {
        for (const auto& node : m_nodes)
            node->matchIndices.clear();
        m_rows = m_nodes;
        return;
    }
    std::vector<FileEntry> entries;
    entries.reserve(m_nodes.size());
    for (const auto& node : m_nodes)
        entries.push_back(node->entry);
    if (auto ranked = rank(m_filter, entries, {}))
        show(*ranked);
}

void BrowserListing::index(const std::shared_ptr<FileNode>& node)
{
    if (!node->isGroupHeader())
        m_nodesByPath.insert_or_assign(node->entry.locationKey(), node);
}

void BrowserListing::unindex(const FileNode& node)
{
    if (!node.isGroupHeader()) {
        auto it = m_nodesByPath.find(node.entry.locationKey());
        if (it != m_nodesByPath.end() && it->second.get() == &node)
            m_nodesByPath.erase(it);
    }
    if (node.children) {
        for (const auto& child : *node.children)
            unindex(*child);
    }
}

void BrowserListing::rebuildIndex()
{
    m_nodesByPath.clear();
    // Reverse display order, so the occurrence first in display order is the one indexed.
    FileNodes stack = m_nodes;
    while (!stack.empty()) {
        auto node = std::move(stack.back());
        stack.pop_back();
        if (!node->isGroupHeader())
            m_nodesByPath[node->entry.locationKey()] = node;
        if (node->children) {
            for (const auto& child : *node->children)
                stack.push_back(child);
        }
    }
}

} // namespace vf
