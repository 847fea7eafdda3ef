/*
 * Turns the loaded item tree into the ordered, filtered levels on show. rebuild() walks the tree
 * and caches each level in order, then filters the cached levels from the bottom up, so a folder
 * stays visible while something beneath it matches. The order comes from goesBefore(), which
 * compares small records prepared once per sort instead of asking the items again. children() and
 * roots() return what the last rebuild() left.
 */
#include "Previewing/PreviewListing.h"

#include "Support/Collation.h"

#include <algorithm>
#include <numeric>

namespace vf {
namespace {

int compareKeys(const std::string& a, const std::string& b)
{
    // compare() promises only a sign, so the result is reduced to -1, 0 or 1.
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// What the order looks at of one item, read once per sort: comparing these is cheap.
struct Sortable {
    // The record borrows: `name` points into the item's own cached key, so the item must outlive
    // the record and keep that key unchanged while sorting.
    const PreviewItem* item;
    std::optional<std::int64_t> position;
    bool folder;
    // The size (-1 for none) or the date in microseconds (the distant past for none).
    std::int64_t number;
    // Collation keys: the name's, and the kind's under the kind key.
    const std::string* name;
    std::string kind;
};

// Kinds repeat across a folder: each distinct one gets its collation key once.
using KindKeys = std::unordered_map<QString, std::string>;

// Fills only what the chosen key needs; `number` stays 0 and `kind` empty otherwise. The name key
// is needed under each key because it settles ties.
Sortable sortable(const PreviewItem& item, PreviewListing::Key key, KindKeys* kinds = nullptr)
{
    Sortable made {&item, item.notebookPosition, item.isFolder(), 0, &item.nameKey(), {}};
    switch (key) {
    case PreviewListing::Key::size:
        // An unknown size sorts below an empty file: -1 against 0.
        made.number = item.size().value_or(-1);
        break;
    case PreviewListing::Key::modified:
        made.number = item.modified().value_or(FileEntry::Date::min()).time_since_epoch().count();
        break;
    case PreviewListing::Key::kind:
        // ordered() passes a map shared by the whole level; before() compares a single pair and
        // passes none.
        if (kinds) {
            const QString kind = item.kind();
            auto found = kinds->find(kind);
            if (found == kinds->end())
                found = kinds->emplace(kind, Collation::sortKeyBytes(kind)).first;
            made.kind = found->second;
        } else {
            made.kind = Collation::sortKeyBytes(item.kind());
        }
        break;
    case PreviewListing::Key::name:
        break;
    }
    return made;
}

// -1, 0 or 1 by the key alone.
int compareByKey(const Sortable& a, const Sortable& b, PreviewListing::Key key)
{
    switch (key) {
    case PreviewListing::Key::name:
        return compareKeys(*a.name, *b.name);
    case PreviewListing::Key::kind:
        return compareKeys(a.kind, b.kind);
    case PreviewListing::Key::modified:
    case PreviewListing::Key::size:
        return a.number < b.number ? -1 : b.number < a.number ? 1 : 0;
    }
    return 0;
}

bool goesBefore(const Sortable& a, const Sortable& b, PreviewListing::Order order, bool foldersFirst)
{
    // Notebook positions matter only under the name key, and there they outrank foldersFirst.
    // Positions 2 and 5 give 2, 5 ascending and 5, 2 descending, while items without a position
    // come after both either way.
    if (order.key == PreviewListing::Key::name) {
        if (a.position.has_value() != b.position.has_value())
            return a.position.has_value();
        if (a.position && *a.position != *b.position)
            return order.ascending ? *a.position < *b.position : *a.position > *b.position;
    }
    // Direction is not consulted here: descending order still keeps folders on top.
    if (foldersFirst && a.folder != b.folder)
        return a.folder;
    // Two 10-byte files "a" and "b" sorted by size descending compare as 0 here, and the name then
    // puts "a" first. Items equal in name too yield false both ways, the strict ordering
    // std::stable_sort requires.
    const int byKey = compareByKey(a, b, order.key);
    if (byKey != 0)
        return order.ascending ? byKey < 0 : byKey > 0;
    // Ties go by name whatever the direction.
    return order.key != PreviewListing::Key::name && compareKeys(*a.name, *b.name) < 0;
}

} // namespace

// "Café" and "CAFE" become the same text.
QString PreviewListing::folded(const QString& text)
{
    // Decomposition splits "é" into "e" and a combining accent, which the loop can then drop; on
    // the composed character there would be no separate mark to remove.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString plain;
    plain.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            plain.append(c);
    return plain.toCaseFolded();
}

std::optional<PreviewListing::Key> PreviewListing::key(QStringView rawValue)
{
    // Goes through rawValue() so the two directions cannot drift apart. The comparison is
    // case-sensitive, and unknown text gives no key.
    for (const Key candidate : {Key::name, Key::size, Key::kind, Key::modified})
        if (rawValue == PreviewListing::rawValue(candidate))
            return candidate;
    return std::nullopt;
}

QString PreviewListing::rawValue(Key key)
{
    switch (key) {
    case Key::name:
        return QStringLiteral("name");
    case Key::size:
        return QStringLiteral("size");
    case Key::kind:
        return QStringLiteral("kind");
    case Key::modified:
        return QStringLiteral("modified");
    }
    return {};
}

bool PreviewListing::before(const PreviewItem& a, const PreviewItem& b, Order order, bool foldersFirst)
{
    return goesBefore(sortable(a, order.key), sortable(b, order.key), order, foldersFirst);
}

bool PreviewListing::matches(const QString& name, const QString& filter)
{
    // An empty filter matches every name, as does one made only of non-spacing marks, since it
    // folds to nothing.
    return folded(name).contains(folded(filter));
}

PreviewItem::List PreviewListing::ordered(const PreviewItem::List& items) const
{
    std::vector<Sortable> facts;
    facts.reserve(items.size());
    KindKeys kinds;
    for (const std::shared_ptr<PreviewItem>& item : items)
        facts.push_back(sortable(*item, order.key, &kinds));
    const Order by = order;
    const bool folders = foldersFirst;
    const auto goes = [&](std::size_t a, std::size_t b) { return goesBefore(facts[a], facts[b], by, folders); };
    // The session hands levels over already in the default order: checking that is one pass.
    bool inOrder = true;
    // No item going before its predecessor means the level is sorted; ties pass, as a stable sort
    // would leave them alone.
    for (std::size_t i = 1; i < facts.size() && inOrder; ++i)
        inOrder = !goes(i, i - 1);
    if (inOrder)
        return items;
    // Indices move cheaply; the facts stay put.
    std::vector<std::size_t> indices(items.size());
    std::iota(indices.begin(), indices.end(), std::size_t {0});
    std::stable_sort(indices.begin(), indices.end(), goes);
    PreviewItem::List result;
    result.reserve(indices.size());
    for (const std::size_t index : indices)
        result.push_back(items[index]);
    return result;
}

const PreviewItem::List& PreviewListing::children(const PreviewItem* item) const
{
    // Gives hidden or unlisted items an empty level that can be returned by reference.
    static const PreviewItem::List none;
    if (!item)
        return m_roots;
    const auto found = m_children.find(item);
    return found == m_children.end() ? none : found->second;
}

void PreviewListing::rebuild(const PreviewItem::List& roots, bool reorder)
{
    // When this is skipped, `roots` is not looked at and the filter runs on the cached levels, so
    // newly listed children stay missing until a call with `reorder` set.
    if (reorder || !m_cachedOrder || *m_cachedOrder != order || m_cachedFoldersFirst != foldersFirst) {
        m_cachedOrder = order;
        m_cachedFoldersFirst = foldersFirst;
        // m_nodes shares ownership of each item reached, which keeps the raw addresses used as
        // keys in the maps valid until the next reordering.
        m_nodes.clear();
        m_orderedChildren.clear();
        // An explicit stack: a deep tree cannot exhaust the call stack. Items without listed
        // children get no entry: most items are files.
        PreviewItem::List stack = roots;
        // An item enters m_nodes before its children are taken from the stack: A containing B
        // containing C gives A, B, C.
        while (!stack.empty()) {
            std::shared_ptr<PreviewItem> item = std::move(stack.back());
            stack.pop_back();
            if (item->children) {
                m_orderedChildren[item.get()] = ordered(*item->children);
                stack.insert(stack.end(), item->children->begin(), item->children->end());
            }
            m_nodes.push_back(std::move(item));
        }
        m_orderedRoots = ordered(roots);
    }

    m_children.clear();
    m_visible.clear();
    // A filter of blanks alone counts as no filter.
    const QString filter = query.trimmed();
    const QString foldedFilter = folded(filter);
    if (filter.isEmpty())
        m_visible.reserve(m_nodes.size());
    // Last to first: every item comes after all of its descendants.
    for (auto node = m_nodes.rbegin(); node != m_nodes.rend(); ++node) {
        const PreviewItem* item = node->get();
        bool visible = filter.isEmpty();
        // With the filter "report", a folder "2024" holding "report.pdf" is reached after the
        // file, finds it visible and so stays visible itself. A folder that matches only by its
        // own name is shown with an empty level.
        if (const auto found = m_orderedChildren.find(item); found != m_orderedChildren.end()) {
            PreviewItem::List shown;
            for (const std::shared_ptr<PreviewItem>& child : found->second)
                if (m_visible.contains(child.get()))
                    shown.push_back(child);
            visible = visible || !shown.empty();
            m_children[item] = std::move(shown);
        }
        if (visible || item->filterName().contains(foldedFilter))
            m_visible.insert(item);
    }
    m_roots.clear();
    for (const std::shared_ptr<PreviewItem>& item : m_orderedRoots)
        if (m_visible.contains(item.get()))
            m_roots.push_back(item);
}

} // namespace vf
