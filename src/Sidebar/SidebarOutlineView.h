#pragma once

#include "Views/FileDrop.h"

#include <QPersistentModelIndex>
#include <QTreeView>

#include <functional>

class QDrag;
class QMimeData;

namespace vf {

// The outline of a sidebar face. Tells its owner about Return, the end of a drag and the
// places drags propose, as an outline does: onto a row (child index -1) or between the rows of
// a parent at a child index. Main thread only.
class SidebarOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit SidebarOutlineView(QWidget* parent = nullptr);

    // A drag left the view or ended.
    std::function<void()> onDragEnd;
    // Return or Enter; true when it was handled.
    std::function<bool()> onReturn;

    struct DropProposal {
        FileDrop::DragInfo info;
        QModelIndex item;   // the row dropped onto, or the parent dropped into
        int childIndex = -1;
    };
    // The operation a drop would perform; may retarget the drop with setDropTarget().
    std::function<Qt::DropAction(DropProposal& proposal)> validateDrop;
    std::function<bool(const DropProposal& proposal)> acceptDrop;
    // The data a drag of the row carries; none starts no drag.
    std::function<QMimeData*(const QModelIndex& row)> dragData;
    // Runs a drag the view started (QDrag::exec unless set).
    std::function<void(QDrag& drag)> execDrag;

    // Where a drop would land, as validation left it.
    void setDropTarget(const QModelIndex& item, int childIndex);
    void clearDropTarget();
    bool hasDropTarget() const noexcept { return m_hasDropTarget; }
    QModelIndex dropItem() const { return m_dropItem; }
    int dropChildIndex() const noexcept { return m_dropChild; }

    // The place a drop at a point of the viewport proposes.
    DropProposal proposal(const QPoint& at) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    DropProposal proposal(const QDropEvent& event) const;
    void endDrag();

    QPersistentModelIndex m_dropItem;
    int m_dropChild = -1;
    bool m_hasDropTarget = false;
};

} // namespace vf
