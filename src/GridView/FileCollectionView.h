#pragma once

#include "GridView/GridLayout.h"

#include <QAbstractItemView>

#include <functional>

namespace vf {

class FileCollectionHost;

// The scrolling shell of the icon grid: its geometry is the grid layout's arithmetic, it paints
// only the visible rows and hands every key it does not use for moving the selection to its host.
// Item views lay all items out on each change; this shell never walks more than the visible rows.
class FileCollectionView final : public QAbstractItemView {
    Q_OBJECT
public:
    using PaintItem = std::function<void(QPainter&, int row, const QRectF& frame)>;

    FileCollectionView(GridLayout& layout, FileCollectionHost& host, QWidget* parent = nullptr);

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

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString&) override {}
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    GridLayout& m_layout;
    FileCollectionHost& m_host;
};

} // namespace vf
