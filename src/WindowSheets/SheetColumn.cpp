/*
 * Aligns the rows already in a stack and moves the stack into a new parentless widget, which the
 * caller must place or delete.
 */
#include "WindowSheets/SheetColumn.h"

#include <QLayoutItem>
#include <QVBoxLayout>
#include <QWidget>

namespace vf::SheetColumn {

Container container(QVBoxLayout* stack, const QList<QWidget*>& spanning, bool themed)
{
    stack->setContentsMargins(margin, margin, margin, margin);
    auto* view = new QWidget;
    if (themed) {
        // A palette role, not a fixed colour, so a theme change repaints it.
        view->setBackgroundRole(QPalette::Base);
        view->setAutoFillBackground(true);
    }
    for (int i = 0; i < stack->count(); ++i) {
        QLayoutItem* item = stack->itemAt(i);
        QWidget* row = item->widget();
        if (!row)
            continue;
        // An empty alignment lets a row fill its cell. Other rows get AlignLeft only if they have
        // no horizontal alignment, and keep their vertical one.
        if (spanning.contains(row))
            stack->setAlignment(row, Qt::Alignment());
        else if (!(item->alignment() & Qt::AlignHorizontal_Mask))
            stack->setAlignment(row, item->alignment() | Qt::AlignLeft);
    }
    view->setLayout(stack);
    return Container {view};
}

} // namespace vf::SheetColumn
