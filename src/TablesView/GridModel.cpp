/*
 * Serves one page of grid data through a row order, in which entry i names the data row shown at
 * display row i. Sorting replaces only that order and leaves the data in place, so cell lookups
 * have to go through it. A new page replaces both and starts in the data's own order.
 */
#include "TablesView/GridModel.h"

#include "Platform/ResumeContext.h"

#include <numeric>

namespace vf {

GridModel::GridModel(QObject* parent)
    : QAbstractTableModel(parent)
{}

void GridModel::setPage(GridData data)
{
    assertMainThread();
    // Data and order change together inside the reset, so a view never pairs the order of one page
    // with the rows of another.
    beginResetModel();
    m_data = std::move(data);
    m_order.resize(m_data.rows.size());
    std::iota(m_order.begin(), m_order.end(), 0);
    endResetModel();
}

void GridModel::setOrder(std::vector<int> order)
{
    assertMainThread();
    // An order of another length cannot fit this page; it is dropped before any signal goes out.
    if (order.size() != m_data.rows.size())
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The inverse of the new order, from data row to display row: {2, 0, 1} becomes {1, 2, 0}. A
    // data row the order doesn't name stays at -1.
    std::vector<int> displayRow(order.size(), -1);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] >= 0 && std::size_t(order[i]) < order.size())
            displayRow[std::size_t(order[i])] = int(i);
    }
    // Taken after the signal above, since views may create persistent indexes in answer to it.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        // This needs the old order, so m_order is replaced only after the loop. A data row at -1
        // yields an invalid index, which drops that persistent index.
        const int source = m_order[std::size_t(index.row())];
        after.push_back(this->index(displayRow[std::size_t(source)], index.column()));
    }
    m_order = std::move(order);
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Null also when the row is too short to reach the column. The pointer leads into m_data, so it
// must not be kept past the next setPage.
const GridValue* GridModel::value(int row, int column) const
{
    if (row < 0 || std::size_t(row) >= m_order.size() || column < 0 || std::size_t(column) >= m_data.columns.size())
        return nullptr;
    const int source = m_order[std::size_t(row)];
    if (source < 0 || std::size_t(source) >= m_data.rows.size())
        return nullptr;
    const GridData::Row& cells = m_data.rows[std::size_t(source)];
    return std::size_t(column) < cells.size() ? &cells[std::size_t(column)] : nullptr;
}

bool GridModel::isNumeric(int column) const
{
    return column >= 0 && std::size_t(column) < m_data.columns.size() && m_data.columns[std::size_t(column)].isNumeric;
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent must report 0.
    return parent.isValid() ? 0 : int(m_order.size());
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_data.columns.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        const GridValue* cell = value(index.row(), index.column());
        return cell ? GridData::displayText(*cell) : QString();
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(isNumeric(index.column()) ? Qt::AlignRight : Qt::AlignLeft)
                                   | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers fall back to Qt's numbering from 1, which follows the display position and
    // not the data row.
    if (orientation != Qt::Horizontal || section < 0 || std::size_t(section) >= m_data.columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return m_data.columns[std::size_t(section)].title;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(isNumeric(section) ? Qt::AlignRight : Qt::AlignLeft)
                                   | Qt::AlignVCenter);
    default:
        return {};
    }
}

// Without ItemIsSelectable, Qt's own selection model passes over these cells; the delegate asks
// the table what is selected.
Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    // Cells are shown and selected by the table, never edited or dragged.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

} // namespace vf
