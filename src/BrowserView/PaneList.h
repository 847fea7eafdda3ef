#pragma once

#include <QPointer>

#include <memory>
#include <vector>

namespace vf {

class BrowserRenaming;
class FileCellDelegate;
class FileNode;
class FileOutlineView;
class ListColumnLayout;
class ListingModel;

// A pane's list as the pane's collaborators reach it: its widgets once built (none before, nor
// after the window destroyed the pane's view), the rows on screen, and redraws that spare the
// row whose name is being edited, so its editor stays. Main thread only.
class PaneList final {
public:
    // The pointers are the pane's own, read when asked: the list is built after this is made.
    PaneList(ListingModel& model, const QPointer<FileOutlineView>& outline, const QPointer<FileCellDelegate>& cells,
             const QPointer<ListColumnLayout>& columns, const BrowserRenaming& rename);

    ListingModel& model() const noexcept { return m_model; }
    FileOutlineView* outline() const;
    FileCellDelegate* cells() const;
    ListColumnLayout* columnLayout() const;
    // The list is built and does not hide the column.
    bool showsColumn(int column) const;
    // The nodes whose rows are on screen, top to bottom.
    std::vector<std::shared_ptr<FileNode>> visibleNodes() const;
    // The node shows in a row, and it is the row being renamed.
    bool isRenamed(const FileNode& node) const;
    // The node shows in a row other than the one being renamed.
    bool isRedrawable(const FileNode& node) const;
    // Scrolls the list, once built, to its first row.
    void scrollToTop() const;
    // The visible rows again in one column (-1: every column), minus the row being renamed.
    void reloadVisibleRows(int column);
    // The node's row again when it is redrawable; nothing when no column asks for it.
    void redrawRow(const FileNode& node, const std::vector<int>& columns);

private:
    ListingModel& m_model;
    const QPointer<FileOutlineView>& m_outline;
    const QPointer<FileCellDelegate>& m_cells;
    const QPointer<ListColumnLayout>& m_columns;
    const BrowserRenaming& m_rename;
};

} // namespace vf
