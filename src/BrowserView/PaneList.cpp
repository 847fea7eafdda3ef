/*
 * Reaches a pane's list widgets through the pane's own guarded pointers, so a call made while
 * there is no list does nothing or returns an empty result. Redraws go through the model, not the
 * view, after the row being renamed has been ruled out by asking the renaming object about the
 * node's row.
 */
#include "BrowserView/PaneList.h"

#include "Browser/BrowserRenaming.h"
#include "BrowserView/FileCellDelegate.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumnLayout.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneSides.h"

#include <QHeaderView>
#include <QScrollBar>

namespace vf {

PaneList::PaneList(ListingModel& model, const QPointer<FileOutlineView>& outline,
                   const QPointer<FileCellDelegate>& cells, const QPointer<ListColumnLayout>& columns,
                   const BrowserRenaming& rename)
    : m_model(model), m_outline(outline), m_cells(cells), m_columns(columns), m_rename(rename)
{
}

FileOutlineView* PaneList::outline() const
{
    return m_outline;
}

FileCellDelegate* PaneList::cells() const
{
    return m_cells;
}

ListColumnLayout* PaneList::columnLayout() const
{
    return m_columns;
}

bool PaneList::showsColumn(int column) const
{
    return m_outline && column >= 0 && !m_outline->header()->isSectionHidden(column);
}

std::vector<std::shared_ptr<FileNode>> PaneList::visibleNodes() const
{
    std::vector<std::shared_ptr<FileNode>> nodes;
    if (!m_outline)
        return nodes;
    const QRect visible = m_outline->viewport()->rect();
    // Walks down from the row at the top edge, entering expanded folders; an empty list gives an
    // invalid index and no nodes.
    for (QModelIndex index = m_outline->indexAt(visible.topLeft()); index.isValid();
         index = m_outline->indexBelow(index)) {
        // A row that starts on the last visible pixel line still counts, even if most of it is cut
        // off.
        if (m_outline->visualRect(index).top() > visible.bottom())
            break;
        if (auto node = m_model.node(index))
            nodes.push_back(std::move(node));
    }
    return nodes;
}

bool PaneList::isRenamed(const FileNode& node) const
{
    const ListOutline outline(m_model, m_outline);
    const std::optional<int> row = outline.row(node);
    // The row is passed alone through the filter that drops the renamed one: an empty result means
    // it was dropped. A node without a row is neither renamed nor redrawable.
    return row && m_rename.except({*row}, outline).empty();
}

bool PaneList::isRedrawable(const FileNode& node) const
{
    const ListOutline outline(m_model, m_outline);
    const std::optional<int> row = outline.row(node);
    return row && !m_rename.except({*row}, outline).empty();
}

void PaneList::scrollToTop() const
{
    if (FileOutlineView* list = outline())
        list->verticalScrollBar()->setValue(0);
}

void PaneList::reloadVisibleRows(int column)
{
    if (!m_outline)
        return;
    for (const auto& node : visibleNodes()) {
        if (isRenamed(*node))
            continue;
        if (column < 0)
            m_model.refresh(node.get());
        else
            m_model.refreshCell(node.get(), column);
    }
}

void PaneList::redrawRow(const FileNode& node, const std::vector<int>& columns)
{
    if (columns.empty() || !m_outline || !isRedrawable(node))
        return;
    // The columns only decide whether to redraw; the refresh takes the whole row.
    m_model.refresh(&node);
}

} // namespace vf
