#pragma once

#include "Tables/GridData.h"

#include <QAbstractTableModel>

#include <vector>

namespace vf {

// The shown page in its display order: display row i is `data().rows[order()[i]]`. Cells past a
// short row's end are empty; sorting is the owner's, which hands the new order over. Main thread
// only.
class GridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(QObject* parent = nullptr);

    const GridData& data() const noexcept { return m_data; }
    const std::vector<int>& order() const noexcept { return m_order; }

    // A new page in page order.
    void setPage(GridData data);
    // A permutation of the page rows; rows keep their cells, persistent indexes follow them.
    void setOrder(std::vector<int> order);

    // The value at a display position; none for a missing cell or a position outside the page.
    const GridValue* value(int row, int column) const;
    bool isNumeric(int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    GridData m_data;
    std::vector<int> m_order;
};

} // namespace vf
