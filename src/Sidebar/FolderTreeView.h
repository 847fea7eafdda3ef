#pragma once

#include "Views/FileDrop.h"

#include <QTreeView>

#include <functional>

class QMenu;

namespace vf {

// The outline of the folder tree. Knows nothing of folders: drags, drops and the context menu go
// to its owner's callbacks. Expansions the owner makes itself are told apart from the user's.
class FolderTreeView final : public QTreeView {
    Q_OBJECT
public:
    explicit FolderTreeView(QWidget* parent = nullptr);

    static constexpr int indentationPerLevel = 12;
    static constexpr int iconPoints = 14;

    // A drop onto a row (never between rows): the operation it would perform.
    std::function<Qt::DropAction(const FileDrop::DragInfo&, const QModelIndex& item, bool onItem)> validateDrop;
    std::function<bool(const FileDrop::DragInfo&, const QModelIndex& item)> acceptDrop;
    // A drag left the outline or ended.
    std::function<void()> onDragEnd;
    // Fills the menu for the row that was clicked (not the selected one).
    std::function<void(QMenu&, const QModelIndex& clicked)> fillMenu;
    // Runs a drag this outline started (QDrag::exec unless set).
    std::function<Qt::DropAction(QDrag&, Qt::DropActions)> execDrag;

    void expandWithoutLoading(const QModelIndex& index);
    void collapseQuietly(const QModelIndex& index);
    bool isApplyingExpansion() const noexcept { return m_applying; }
    // Exactly this row selected, without extending the selection.
    void selectOnly(const QModelIndex& index);

    // The menu a context click would show, filled for the row at the point (viewport coordinates).
    QMenu* menuAt(const QPoint& point);

    // The drag events, also for tests (offscreen runs cannot start a real drag).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Proposal {
        FileDrop::DragInfo info;
        QModelIndex item;
        bool onItem = false;
    };
    Proposal proposal(const QDropEvent& event) const;
    void endDrag();

    bool m_applying = false;
    QMenu* m_menu = nullptr;
};

} // namespace vf
