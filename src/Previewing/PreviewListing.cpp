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

// -1, 0 or 1 by the key alone.
int compareByKey(const PreviewItem& a, const PreviewItem& b, PreviewListing::Key key)
{
    switch (key) {
    case PreviewListing::Key::name:
        return compareKeys(a.nameKey(), b.nameKey());
    case PreviewListing::Key::kind:
        return Collation::localizedStandardCompare(a.kind(), b.kind());
    case PreviewListing::Key::modified: {
        // An absent date is the distant past.
        const auto left = a.modified().value_or(FileEntry::Date::min());
        const auto right = b.modified().value_or(FileEntry::Date::min());
        return left < right ? -1 : right < left ? 1 : 0;
    }
    case PreviewListing::Key::size: {
        const std::int64_t left = a.size().value_or(-1);
        const std::int64_t right = b.size().value_or(-1);
        return left < right ? -1 : right < left ? 1 : 0;
    }
    }
    return 0;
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
    if (order.key == Key::name) {
        const auto& left = a.notebookPosition;
        const auto& right = b.notebookPosition;
        if (left.has_value() != right.has_value())
            return left.has_value();
        if (left && *left != *right)
            return order.ascending ? *left < *right : *left > *right;
    }
    if (foldersFirst) {
        const bool leftFolder = a.isFolder();
        if (leftFolder != b.isFolder())
            return leftFolder;
    }
    const int byKey = compareByKey(a, b, order.key);
    if (byKey != 0)
        return order.ascending ? byKey < 0 : byKey > 0;
    // Ties go by name whatever the direction.
    return order.key != Key::name && compareKeys(a.nameKey(), b.nameKey()) < 0;
}

bool PreviewListing::matches(const QString& name, const QString& filter)
{
    return folded(name).contains(folded(filter));
}

PreviewItem::List PreviewListing::ordered(const PreviewItem::List& items) const
{
    PreviewItem::List sorted = items;
    const Order by = order;
    const bool folders = foldersFirst;
    std::stable_sort(sorted.begin(), sorted.end(), [by, folders](const auto& a, const auto& b) {
        return before(*a, *b, by, folders);
    });
    return sorted;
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
        // An explicit stack: a deep tree cannot exhaust the call stack.
        PreviewItem::List stack = roots;
        while (!stack.empty()) {
            std::shared_ptr<PreviewItem> item = std::move(stack.back());
            stack.pop_back();
            static const PreviewItem::List leaf;
            const PreviewItem::List& below = item->children ? *item->children : leaf;
            m_orderedChildren[item.get()] = ordered(below);
            stack.insert(stack.end(), below.begin(), below.end());
            m_nodes.push_back(std::move(item));
        }
        m_orderedRoots = ordered(roots);
    }

    m_children.clear();
    m_visible.clear();
    const QString filter = query.trimmed();
    const QString foldedFilter = folded(filter);
    // Last to first: every item comes after all of its descendants.
    for (auto node = m_nodes.rbegin(); node != m_nodes.rend(); ++node) {
        const PreviewItem* item = node->get();
        PreviewItem::List shown;
        if (const auto found = m_orderedChildren.find(item); found != m_orderedChildren.end())
            for (const std::shared_ptr<PreviewItem>& child : found->second)
                if (m_visible.contains(child.get()))
                    shown.push_back(child);
        const bool visible = filter.isEmpty() || !shown.empty() || item->filterName().contains(foldedFilter);
        m_children[item] = std::move(shown);
        if (visible)
            m_visible.insert(item);
    }
    m_roots.clear();
    for (const std::shared_ptr<PreviewItem>& item : m_orderedRoots)
        if (m_visible.contains(item.get()))
            m_roots.push_back(item);
}

} // namespace vf
