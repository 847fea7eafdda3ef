/*
 * Small Qt helpers that wrap a widget in a borderless layout and look up a cell's widget.
 */
#include "Views/ViewHelpers.h"

#include <QAbstractItemView>
#include <QVBoxLayout>

namespace vf::ViewHelpers {

QLayout* fillingLayout(QWidget* view)
{
    auto* layout = new QVBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
    return layout;
}

QWidget* existingCell(const QAbstractItemView& view, const QModelIndex& row, int column)
{
    const QAbstractItemModel* model = view.model();
    // Columns are counted under the row's own parent, since a model's branches may differ.
    if (!model || !row.isValid() || column < 0 || column >= model->columnCount(row.parent()))
        return nullptr;
    return view.indexWidget(row.siblingAtColumn(column));
}

} // namespace vf::ViewHelpers
