#pragma once

#include "Previewing/PreviewItem.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace vf {

// What the list and the icon grid show of the tree: every level ordered by the chosen key and
// direction, then reduced to the items that match the filter text. Ordering is cached until the
// tree or the order changes; typing in the filter only reruns the filter. Main thread only.
class PreviewListing {
public:
    // The raw values double as the list columns' sort keys.
    enum class Key { name, size, kind, modified };
    static std::optional<Key> key(QStringView rawValue);
    static QString rawValue(Key key);

    struct Order {
        Key key = Key::name;
        bool ascending = true;
        friend bool operator==(const Order&, const Order&) = default;
    };

    // Take effect at the next rebuild.
    QString query;
    Order order;
    bool foldersFirst = true;

    // Recomputes the visible tree from the session's roots. `reorder` whenever items were added
    // anywhere in the tree; false when only the filter text changed.
    void rebuild(const PreviewItem::List& roots, bool reorder);
    // The visible, ordered children of an item; the root level for none.
    const PreviewItem::List& children(const PreviewItem* item) const;
    const PreviewItem::List& roots() const noexcept { return m_roots; }
    bool isVisible(const PreviewItem* item) const { return m_visible.contains(item); }
    // Every item reachable through loaded children, each parent before its descendants.
    const PreviewItem::List& nodes() const noexcept { return m_nodes; }

    // Whether a goes before b under the order (stable sorts keep equal items in input order).
    static bool before(const PreviewItem& a, const PreviewItem& b, Order order, bool foldersFirst);
    // Whether the name contains the filter text, ignoring case and diacritics.
    static bool matches(const QString& name, const QString& filter);
    // Lower case, decomposed, marks dropped: what matches() compares.
    static QString folded(const QString& text);

private:
    PreviewItem::List ordered(const PreviewItem::List& items) const;

    PreviewItem::List m_roots;
    std::unordered_map<const PreviewItem*, PreviewItem::List> m_children;
    std::unordered_set<const PreviewItem*> m_visible;
    PreviewItem::List m_nodes;
    PreviewItem::List m_orderedRoots;
    std::unordered_map<const PreviewItem*, PreviewItem::List> m_orderedChildren;
    std::optional<Order> m_cachedOrder;
    bool m_cachedFoldersFirst = true;
};

} // namespace vf
