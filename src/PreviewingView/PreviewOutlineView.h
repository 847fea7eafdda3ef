#pragma once

#include <QTreeView>

#include <functional>

class QMenu;
class QMimeData;

namespace vf {

// The preview list: a tree of the listing with Name, Size, Kind and Date Modified. Return opens
// the selected item; a double click opens rather than expands; a right click selects the row
// under the pointer (or nothing) and asks for the menu; a row dragged out is copied, never
// moved. Main thread only.
class PreviewOutlineView final : public QTreeView {
    Q_OBJECT
public:
    // Base row heights by density 0, 1 and 2, for names of 13 points.
    static constexpr int rowHeights[3] {22, 26, 32};
    // The row height for a density (held within 0 to 2) and a name text size.
    static int rowHeight(qint64 density, double nameTextSize);

    explicit PreviewOutlineView(QWidget* parent = nullptr);

    void setRowHeight(int height);
    int rowHeight() const noexcept { return m_rowHeight; }

    std::function<void()> onOpen;
    // The context menu, asked for after the selection followed the pointer; the view owns it.
    std::function<QMenu*()> onContextMenu;
    // What a drag of the row carries; none offers no drag.
    std::function<QMimeData*(const QModelIndex& row)> dragData;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    int m_rowHeight = rowHeights[1];
};

} // namespace vf
