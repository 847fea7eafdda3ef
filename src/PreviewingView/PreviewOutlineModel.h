#pragma once

#include "Previewing/PreviewListing.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <unordered_map>

namespace vf {

// The preview list's rows: the listing's visible tree, each index pointing at its item (kept
// alive by the listing until the next reset). Columns Name, Size, Kind and Date Modified; the name
// carries the item's icon, and every cell of a hidden item says it draws dimmed. Main thread only.
class PreviewOutlineModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { name, size, kind, date, columns };
    // True for the cells of a hidden item: its row draws dimmed.
    enum Role { dimmedRole = Qt::UserRole + 1 };
    // The icon a row's name shows.
    using IconOf = std::function<QIcon(const PreviewItem& item)>;
    // The identifiers under which the columns' widths are saved.
    static QString identifier(int column);
    // The sort key of a column.
    static PreviewListing::Key key(int column);

    PreviewOutlineModel(const PreviewListing& listing, IconOf iconOf, QObject* parent = nullptr);

    // The listing was rebuilt: every row is made again.
    void reload();
    PreviewItem* item(const QModelIndex& index) const;
    // The row of an item the listing shows; invalid for any other.
    QModelIndex indexOf(const PreviewItem* item, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const PreviewItem::List& rowsOf(const PreviewItem* parent) const { return m_listing.children(parent); }

    void indexRows() const;

    const PreviewListing& m_listing;
    IconOf m_iconOf;
    // Each shown item's row under its parent, made once per reload: finding a row never walks
    // a folder of fifty thousand.
    mutable std::unordered_map<const PreviewItem*, int> m_rows;
    mutable bool m_rowsIndexed = false;
};

} // namespace vf
