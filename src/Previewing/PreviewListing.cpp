#include "Previewing/PreviewListing.h"

#include "Support/Collation.h"

#include <algorithm>

namespace vf {
namespace {

int compareKeys(const std::string& a, const std::string& b)
{
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// What the order looks at of one item, read once per sort: comparing these is cheap.
struct Sortable {
    const PreviewItem* item;
    std::optional<std::int64_t> position;
    bool folder;
    // The size (-1 for none) or the date in microseconds (the distant past for none).
    std::int64_t number;
    // Collation keys: the name's, and the kind's under the kind key.
    const std::string* name;
    std::string kind;
};

Sortable sortable(const PreviewItem& item, PreviewListing::Key key)
{
    Sortable made {&item, item.notebookPosition, item.isFolder(), 0, &item.nameKey(), {}};
    switch (key) {
    case PreviewListing::Key::size:
        made.number = item.size().value_or(-1);
        break;
    case PreviewListing::Key::modified:
        made.number = item.modified().value_or(FileEntry::Date::min()).time_since_epoch().count();
        break;
    case PreviewListing::Key::kind:
        made.kind = Collation::sortKeyBytes(item.kind());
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
    if (order.key == PreviewListing::Key::name) {
        if (a.position.has_value() != b.position.has_value())
            return a.position.has_value();
        if (a.position && *a.position != *b.position)
            return order.ascending ? *a.position < *b.position : *a.position > *b.position;
    }
    if (foldersFirst && a.folder != b.folder)
        return a.folder;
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
    return folded(name).contains(folded(filter));
}

PreviewItem::List PreviewListing::ordered(const PreviewItem::List& items) const
{
    std::vector<std::pair<Sortable, const std::shared_ptr<PreviewItem>*>> sorted;
    sorted.reserve(items.size());
    for (const std::shared_ptr<PreviewItem>& item : items)
        sorted.emplace_back(sortable(*item, order.key), &item);
    const Order by = order;
    const bool folders = foldersFirst;
    std::stable_sort(sorted.begin(), sorted.end(), [by, folders](const auto& a, const auto& b) {
        return goesBefore(a.first, b.first, by, folders);
    });
    PreviewItem::List result;
    result.reserve(sorted.size());
    for (const auto& [facts, item] : sorted)
        result.push_back(*item);
    return result;
}

const PreviewItem::List& PreviewListing::children(const PreviewItem* item) const
{
    static const PreviewItem::List none;
    if (!item)
        return m_roots;
    const auto found = m_children.find(item);
    return found == m_children.end() ? none : found->second;
}

void PreviewListing::rebuild(const PreviewItem::List& roots, bool reorder)
{
    if (reorder || !m_cachedOrder || *m_cachedOrder != order || m_cachedFoldersFirst != foldersFirst) {
        m_cachedOrder = order;
        m_cachedFoldersFirst = foldersFirst;
        m_nodes.clear();
        m_orderedChildren.clear();
        // An explicit stack: a deep tree cannot exhaust the call stack. Items without listed
        // children get no entry: most items are files.
        PreviewItem::List stack = roots;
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
    const QString filter = query.trimmed();
    const QString foldedFilter = folded(filter);
    if (filter.isEmpty())
        m_visible.reserve(m_nodes.size());
    // Last to first: every item comes after all of its descendants.
    for (auto node = m_nodes.rbegin(); node != m_nodes.rend(); ++node) {
        const PreviewItem* item = node->get();
        bool visible = filter.isEmpty();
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
