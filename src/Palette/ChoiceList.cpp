/*
 * Sets up and drives pick lists whose selection the owner moves, and turns mouse presses into
 * choices. A press records its row and reports it through pressed; the release records the row it
 * ended on, runs action while both rows are still known, then clears them and reports −1. A
 * handler of action can therefore ask the table which row was meant.
 */
#include "Palette/ChoiceList.h"

#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QScrollBar>

namespace vf {

namespace {

constexpr char rowHeightProperty[] = "vfChoiceRowHeight";

} // namespace

void ChoiceList::configure(QListView& table, int rowHeight)
{
    // Kept as a property on the table itself, so rowHeight() needs no other state; an unset
    // property converts to 0.
    table.setProperty(rowHeightProperty, rowHeight);
    table.setFocusPolicy(Qt::NoFocus);
    table.setUniformItemSizes(true);
    table.setSelectionMode(QAbstractItemView::SingleSelection);
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    table.setFrameShape(QFrame::NoFrame);
    table.setSpacing(0);
    table.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table.setAutoFillBackground(false);
    table.viewport()->setAutoFillBackground(false);
    table.setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = table.palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    table.setPalette(palette);
}

int ChoiceList::rowHeight(const QListView& table)
{
    return table.property(rowHeightProperty).toInt();
}

void ChoiceList::reveal(int row, QListView& table)
{
    if (row == 0) {
        table.verticalScrollBar()->setValue(table.verticalScrollBar()->minimum());
        return;
    }
    // A row outside the model, such as the −1 of no selection, leaves the scroll position alone.
    if (QAbstractItemModel* model = table.model(); model && row > 0 && row < model->rowCount())
        table.scrollTo(model->index(row, 0));
}

int ChoiceList::selectedRow(const QListView& table)
{
    const QItemSelectionModel* selection = table.selectionModel();
    if (!selection)
        return -1;
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void ChoiceList::select(int row, QListView& table)
{
    if (QItemSelectionModel* selection = table.selectionModel(); selection && table.model())
        selection->setCurrentIndex(table.model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

PressedRowTable::PressedRowTable(QWidget* parent)
    : QListView(parent)
{
}

void PressedRowTable::setInsets(int top, int bottom)
{
    setViewportMargins(0, top, 0, bottom);
}

int PressedRowTable::rowAt(QPoint point) const
{
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : -1;
}

bool PressedRowTable::releasedOnPressedRow() const
{
    // With no press recorded there is nothing to contradict. Pressing row 2 and releasing over row
    // 4 gives false.
    if (!m_pressedRow)
        return true;
    return m_releasedRow && *m_releasedRow == *m_pressedRow;
}

void PressedRowTable::mousePressEvent(QMouseEvent* event)
{
    // Other buttons stop here, so a right click neither selects a row nor starts a press.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const int row = rowAt(event->position().toPoint());
    // Empty space is stored as −1 rather than as no value, so its release still reaches action,
    // with clickedRow() at −1.
    m_pressedRow = row;
    m_releasedRow.reset();
    if (pressed)
        pressed(row);
    QListView::mousePressEvent(event);
}

void PressedRowTable::mouseMoveEvent(QMouseEvent* event)
{
    // A press dragged across rows does not move the selection: only a release over the pressed
    // row chooses.
    event->accept();
}

void PressedRowTable::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    if (!m_pressedRow || event->button() != Qt::LeftButton)
        return;
    m_releasedRow = rowAt(event->position().toPoint());
    if (action)
        action();
    m_pressedRow.reset();
    m_releasedRow.reset();
    if (pressed)
        pressed(-1);
}

} // namespace vf
