/*
 * Collects refresh requests in a tree with one node per path component and reduces them when there
 * are too many. insert walks down from the root, merges into the node it reaches, and stops early
 * at a collapsed node, which already covers everything below. The read methods share walk and
 * return copies, leaving the tree as it was. collapse first lets existing deep requests absorb
 * their subtrees, then turns the deepest busy subtrees into deep requests until the limit is met
 * or nothing within the roots is left to join. m_count is the number of nodes holding a request,
 * not the number of nodes.
 */
#include "Index/IndexRefreshTree.h"

#include "Support/PathText.h"

#include <algorithm>
#include <set>

namespace vf {

namespace {

// Zero stands for "no event ID", so it must not win the comparison: 0 and 9 give 9.
std::uint64_t smallerNonZero(std::uint64_t a, std::uint64_t b) noexcept
{
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    return std::min(a, b);
}

} // namespace

IndexRefreshTree::IndexRefreshTree() = default;

// Visits a folder before its descendants and siblings in name order. The order is by component,
// not by whole path: "/a/b" comes before "/a-b", although "-" sorts before "/" as text.
template<class Visit>
void IndexRefreshTree::walk(const Node& node, std::string& path, Visit& visit)
{
    visit(path, node);
    for (const auto& [name, child] : node.children) {
        std::string below = joined(path, name);
        walk(child, below, visit);
    }
}

std::optional<std::uint64_t> IndexRefreshTree::minEventID() const
{
    std::uint64_t smallest = 0;
    std::string path = "/";
    auto visit = [&](const std::string&, const Node& node) {
        if (node.refresh)
            smallest = smallerNonZero(smallest, node.firstEventID);
    };
    walk(m_root, path, visit);
    return smallest ? std::optional(smallest) : std::nullopt;
}

void IndexRefreshTree::insert(std::string_view path, const IndexRefresh& refresh, std::uint64_t eventID)
{
    // Set even if a collapsed node absorbs the request below; only removeAll resets it.
    if (refresh.isDeep())
        m_hasDeep = true;
    Node* node = &m_root;
    std::size_t at = 0;
    while (true) {
        // Tested before each step down, so it catches requests for the collapsed folder as well as
        // below it. The request adds nothing to a deep read, but its event ID may be smaller and
        // must be kept.
        if (node->isCollapsed) {
            node->firstEventID = smallerNonZero(node->firstEventID, eventID);
            return;
        }
        // Runs of slashes and a trailing one are skipped, so "/a//b/" and "/a/b" reach the same
        // node, and "/" stays at the root.
        while (at < path.size() && path[at] == '/')
            ++at;
        if (at >= path.size())
            break;
        const std::size_t end = std::min(path.find('/', at), path.size());
        // Creates the folders on the way as needed. They hold no request and are not counted in
        // m_count.
        node = &node->children[std::string(path.substr(at, end - at))];
        at = end;
    }
    if (!node->refresh) {
        node->refresh = refresh;
        node->firstEventID = eventID;
        ++m_count;
        return;
    }
    node->refresh->merge(refresh);
    node->firstEventID = smallerNonZero(node->firstEventID, eventID);
}

void IndexRefreshTree::removeAll(bool)
{
    m_root = Node();
    m_count = 0;
    m_hasDeep = false;
}

IndexRefreshTree::Delivery IndexRefreshTree::collectDelivery() const
{
    Delivery delivery;
    delivery.folders.reserve(static_cast<std::size_t>(m_count));
    std::string path = "/";
    auto visit = [&](const std::string& at, const Node& node) {
        if (!node.refresh)
            return;
        delivery.folders.emplace(at, *node.refresh);
        // A request without an event ID appears in folders but has no entry in folderEventIDs.
        if (node.firstEventID)
            delivery.folderEventIDs.emplace(at, node.firstEventID);
    };
    walk(m_root, path, visit);
    return delivery;
}

std::unordered_map<std::string, IndexRefresh> IndexRefreshTree::folders() const
{
    return collectDelivery().folders;
}

std::unordered_map<std::string, std::uint64_t> IndexRefreshTree::folderEventIDs() const
{
    return collectDelivery().folderEventIDs;
}

std::vector<IndexRefreshTree::Entry> IndexRefreshTree::sortedEntries() const
{
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(m_count));
    std::string path = "/";
    auto visit = [&](const std::string& at, const Node& node) {
        if (node.refresh)
            entries.push_back(Entry{at, *node.refresh, node.firstEventID});
    };
    walk(m_root, path, visit);
    return entries;
}

std::vector<std::pair<std::string, IndexRefresh>> IndexRefreshTree::sortedWork() const
{
    std::vector<std::pair<std::string, IndexRefresh>> work;
    for (Entry& entry : sortedEntries())
        work.emplace_back(std::move(entry.path), std::move(entry.refresh));
    return work;
}

void IndexRefreshTree::collapseNode(Node& node)
{
    std::int64_t requests = 0;
    std::uint64_t firstEventID = 0;
    auto add = [&](auto& self, const Node& at) -> void {
        if (at.refresh) {
            ++requests;
            firstEventID = smallerNonZero(firstEventID, at.firstEventID);
        }
        for (const auto& [name, child] : at.children)
            self(self, child);
    };
    // Must run before the children are cleared: it counts their requests and finds the smallest
    // event ID, which is all that remains of them.
    add(add, node);
    // The whole subtree becomes one request: 5 requests lower the count by 4.
    m_count -= requests - 1;
    node.firstEventID = firstEventID;
    node.refresh = IndexRefresh::directory(true);
    node.children.clear();
    node.isCollapsed = true;
}

void IndexRefreshTree::absorbDeep(Node& node, const std::string& path, bool within, const std::set<std::string>& roots)
{
    within = within || roots.contains(path);
    // The collapsed check avoids doing the work again on a node that has nothing below it.
    if (within && node.refresh && node.refresh->isDeep() && !node.isCollapsed) {
        collapseNode(node);
        return;
    }
    for (auto child = node.children.begin(); child != node.children.end();) {
        absorbDeep(child->second, joined(path, child->first), within, roots);
        // The child was handled first, so a chain of nodes without requests disappears in one
        // pass, from the bottom up.
        const Node& below = child->second;
        if (!below.refresh && below.children.empty() && !below.isCollapsed)
            child = node.children.erase(child);
        else
            ++child;
    }
}

void IndexRefreshTree::collapse(const std::vector<std::string>& roots, std::int64_t limit)
{
    // A limit below 1 means 1, as a non-empty tree cannot shrink further than a single request.
    if (limit < 1) {
        if (m_count < 2)
            return;
        limit = 1;
    }
    if (limit >= m_count)
        return;
    std::set<std::string> rootSet;
    for (const std::string& root : roots) {
        // Trailing slashes are cut to match the paths built during the walk: "/a//" becomes "/a",
        // and "///" becomes "/".
        const auto last = root.find_last_not_of('/');
        rootSet.insert(last == std::string::npos ? std::string("/") : root.substr(0, last + 1));
    }

    // Tried first because it widens no read: the absorbed requests lie inside a subtree that is to
    // be read deep anyway.
    absorbDeep(m_root, "/", false, rootSet);
    if (m_count <= limit)
        return;

    // Active counts of the busy subtrees within the roots, grouped by depth.
    std::unordered_map<std::string, std::int64_t> active;
    active.reserve(static_cast<std::size_t>(m_count) * 2);
    // Deepest first, so that small subtrees are given up before large ones.
    std::map<std::size_t, std::vector<std::string>, std::greater<>> byDepth;
    auto count = [&](auto& self, const Node& node, const std::string& path, std::size_t depth, bool within) -> std::int64_t {
        within = within || rootSet.contains(path);
        std::int64_t requests = node.refresh ? 1 : 0;
        for (const auto& [name, child] : node.children)
            requests += self(self, child, joined(path, name), depth + 1, within);
        // A subtree with a single request would save nothing by collapsing, and folders outside
        // the roots are not candidates.
        if (within && requests > 1) {
            active[path] = requests;
            byDepth[depth].push_back(path);
        }
        return requests;
    };
    count(count, m_root, "/", 0, false);

    std::int64_t working = m_count;
    std::set<std::string> marked;
    for (auto& [depth, paths] : byDepth) {
        if (working <= limit)
            break;
        // Busiest first, so that few folders need to collapse; ties go by path to keep the result
        // the same from run to run.
        std::sort(paths.begin(), paths.end(), [&active](const std::string& a, const std::string& b) {
            return active[a] != active[b] ? active[a] > active[b] : a < b;
        });
        for (const std::string& path : paths) {
            if (working <= limit)
                break;
            // This count may have shrunk since it was taken, through subtrees already marked
            // below.
            const std::int64_t own = active[path];
            if (own <= 1)
                continue;
            marked.insert(path);
            const std::int64_t saved = own - 1;
            working -= saved;
            if (path == "/" || rootSet.contains(path))
                continue;
            // Takes the saving off the folders above. If "/r" has 7 requests and "/r/a" with 5 of
            // them is marked, 4 are saved and "/r" is left with 3.
            std::string ancestor = path;
            do {
                ancestor = IndexRefresh::splitPath(ancestor).first;
                if (const auto found = active.find(ancestor); found != active.end())
                    found->second -= saved;
            } while (ancestor != "/" && !rootSet.contains(ancestor));
        }
    }
    if (marked.empty())
        return;
    m_hasDeep = true;
    auto apply = [&](auto& self, Node& node, const std::string& path) -> void {
        // Going down stops at a marked folder, so marks below it need no work of their own.
        // collapseNode corrects m_count from the real tree; working was only the running estimate.
        if (marked.contains(path)) {
            collapseNode(node);
            return;
        }
        for (auto& [name, child] : node.children)
            self(self, child, joined(path, name));
    };
    apply(apply, m_root, "/");
}

} // namespace vf
