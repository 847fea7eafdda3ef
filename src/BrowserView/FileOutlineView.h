#pragma once

#include "Platform/URL.h"
#include "Views/ClickToRename.h"
#include "Views/FileDrop.h"

#include <QPersistentModelIndex>
#include <QTreeView>

#include <functional>

class QDrag;
class QMenu;

namespace vf {

// The list of a pane. Knows nothing of files: it turns keys into the pane's callbacks. A double
// click opens (never renames or expands); Qt's own editing and type-select are off.
class FileOutlineView final : public QTreeView {
    Q_OBJECT
public:
    explicit FileOutlineView(QWidget* parent = nullptr);

    std::function<void(const QString&)> onType;
    std::function<bool()> onBackspace;
    // Whether Backspace is the list's own now (it edits the filter), not the window's Back key.
    std::function<bool()> keepsBackspace;
    std::function<bool()> onEscape;
    std::function<void()> onReturn;
    std::function<void()> onSpace;
    std::function<bool()> onTab;
    // A second plain click on the name of the only selected row (a child row too), after the
    // double-click interval; given the row's name index.
    std::function<void(const QModelIndex& index)> onNameClick;
    // Builds the context menu for the selection a context click left; none shows nothing.
    std::function<QMenu*()> contextMenu;

    // Drag and drop. A drop's proposed item is the row under the pointer when the pointer is on
    // it, else the parent of the rows it is between (none at the top level).
    struct DropProposal {
        FileDrop::DragInfo info;
        QModelIndex item;
        bool onItem = false;
    };
    // The operation a drop would perform; the pane retargets the drop highlight meanwhile.
    std::function<Qt::DropAction(const DropProposal&)> validateDrop;
    // Carries the drop out on the retargeted item; false when nothing is dropped.
    std::function<bool(const DropProposal&)> acceptDrop;
    // A drag left the list or ended.
    std::function<void()> dragEnded;
    // The files the selected rows offer to a drag; none starts no drag.
    std::function<std::vector<URL>(const QModelIndexList& rows)> dragItems;
    // What a drag started here offers, from what the files allow.
    std::function<Qt::DropActions(const std::vector<URL>&)> dragMask;
    // The data of a drag of these files numbered `sequence` (FileDrop's plain data unless set).
    std::function<QMimeData*(const std::vector<URL>&, int sequence)> dragData;
    // Runs a drag this list started (QDrag::exec unless set); what it answers is ignored.
    std::function<Qt::DropAction(QDrag& drag, Qt::DropActions mask)> execDrag;
    // Starts a drag of the selected rows.
    void beginDrag() { startDrag(Qt::CopyAction | Qt::MoveAction); }

    // Where a drop would land: a row, the whole list (an invalid index), or nowhere.
    void setDropTarget(const QModelIndex& item);
    void clearDropTarget();
    bool hasDropTarget() const noexcept { return m_hasDropTarget; }
    QModelIndex dropTarget() const { return m_dropTarget; }
    bool isReceivingDrag() const noexcept { return m_isReceivingDrag; }
    // The number of the last drag this list started.
    int lastDragSequence() const noexcept { return m_lastDragSequence; }

    const ClickToRename& clickToRename() const noexcept { return m_clickToRename; }

    // Closes an editor of the view without committing it (the rename was cancelled elsewhere).
    void closeEditorUncommitted(QWidget* editor) { closeEditor(editor, QAbstractItemDelegate::NoHint); }

    // Row height from the density preference (0, 1, 2) and the name text size.
    static int rowHeight(qint64 density, double nameTextSize);
    // The rows' text at the stored name text size, in the family the other views use.
    void setNameTextSize(double pointSize);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    void keyboardSearch(const QString&) override {}
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Under a theme the row's colours run under the disclosure triangles as under its cells.
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> renamableRow(const QMouseEvent& event) const;
    // The row's place from the top of the list, rows of expanded folders counted; none when hidden.
    std::optional<int> visualRow(const QModelIndex& index) const;
    // Up, Down, Home, End, Page Up and Page Down, without Control.
    void moveSelection(QKeyEvent* event);
    // Gives a list without a current row (after a new listing) the selection's top row as its
    // current one, for the keys to start from; with no selection, the first row when asked.
    void startAtSelection(bool orFirstRow);

    DropProposal proposal(const QDropEvent& event) const;
    void endDrag();

    ClickToRename m_clickToRename;
    QPersistentModelIndex m_dropTarget;
    bool m_hasDropTarget = false;
    bool m_isReceivingDrag = false;
    int m_lastDragSequence = 0;
    QPersistentModelIndex m_renameCandidate;
    QPoint m_pressPosition;
    // Whether the row being drawn is an alternate one: its branches are drawn within it.
    mutable bool m_drawingAlternate = false;
};

} // namespace vf
