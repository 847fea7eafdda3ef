#pragma once

#include "GridView/CollectionLayout.h"
#include "GridView/GridMoves.h"
#include "Views/ClickToRename.h"
#include "Views/FileDrop.h"

#include <QAbstractItemView>

class QDrag;

#include <functional>
#include <memory>
#include <optional>

namespace vf {

class DragFacts;
class FileCollectionHost;

// The scrolling shell of the icon grid and the gallery's strip: its geometry is the layout's
// arithmetic, it paints only the visible items and hands every key it does not use for moving the
// selection to its host. Item views lay all items out on each change; this shell never walks more
// than the visible items.
class FileCollectionView : public QAbstractItemView {
    Q_OBJECT
public:
    using PaintItem = std::function<void(QPainter&, int row, const QRectF& frame)>;
    using Direction = GridMoves::Direction;

    FileCollectionView(CollectionLayout& layout, FileCollectionHost& host, QWidget* parent = nullptr);

    PaintItem paintItem;
    std::function<void(int row)> onDoubleClick;
    std::function<void(QPoint global)> onContextMenu;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    // The visible item rows, as [first, last).
    std::pair<int, int> visibleRange() const;
    // Re-lays the columns after a change of metrics.
    void relayout();
    const CollectionLayout& collectionLayout() const noexcept { return m_layout; }
    // How far the content is scrolled, in both directions.
    QPointF scrollOffset() const { return offset(); }
    // An arrow key moves the selection through the host; with Control or Meta held it is no move.
    virtual bool move(int key, bool plain, bool extend);
    // Scrolls so that the item's frame, grown by 4 points and the row spacing, is visible.
    virtual void reveal(int row);
    // Where the last mouse press happened, in the viewport's coordinates (content-relative y).
    std::optional<QPointF> lastMouseDownPoint;
    // Runs a drag this view started (QDrag::exec unless set); what it answers is ignored.
    std::function<Qt::DropAction(QDrag& drag, Qt::DropActions mask)> execDrag;
    // Starts a drag of the selected items.
    void beginDrag() { startDrag(Qt::CopyAction | Qt::MoveAction); }
    // The item marked as the drop target, if any.
    std::optional<int> dropTarget;
    int lastDragSequence() const noexcept { return m_lastDragSequence; }
    const ClickToRename& clickToRename() const noexcept { return m_clickToRename; }
    // The modifiers of the mouse press being handled; none outside a press.
    std::optional<Qt::KeyboardModifiers> pressModifiers;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString&) override {}
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

    FileCollectionHost& host() const noexcept { return m_host; }
    // How far the content is scrolled, in both directions.
    QPointF offset() const { return QPointF(horizontalOffset(), verticalOffset()); }

    CollectionLayout& m_layout;

private:
    // Runs the host's drop validation for the pointer at `position` and draws its answer.
    Qt::DropAction validateDrag(const FileDrop::DragInfo& info, QPoint position);
    void forgetDrag();

    // The last drag update while a drag is over the view, asked again when facts arrive.
    struct RestingDrag {
        FileDrop::DragInfo info;
        QPoint position;
        std::weak_ptr<DragFacts> facts;
        int listener = 0;
    };
    std::optional<RestingDrag> m_restingDrag;
    FileCollectionHost& m_host;
    ClickToRename m_clickToRename;
    QPersistentModelIndex m_renameCandidate;
    QPoint m_pressPosition;
    int m_lastDragSequence = 0;
};

} // namespace vf
