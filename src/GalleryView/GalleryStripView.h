#pragma once

#include "GridView/FileCollectionView.h"
#include "GridView/FileCollectionViewDelegate.h"

class QMenu;

namespace vf {

// What the strip asks of the gallery beyond a collection view's questions.
class GalleryStripHost : public FileCollectionHost {
public:
    // A click on an item landed: the lead follows it, and the anchor unless Shift was held.
    virtual void noteClick(int row, Qt::KeyboardModifiers modifiers) = 0;
    // The pane's menu for the item under the pointer, or for the selection over empty space.
    virtual QMenu* contextMenu(std::optional<int> row) = 0;
};

// The gallery's one-row strip of thumbnails. Arrows step through it, Home and End go to its ends
// whatever the modifiers, and a vertical wheel scrolls it sideways.
class GalleryStripView final : public FileCollectionView {
    Q_OBJECT
public:
    // A wheel line without pixel deltas moves the strip this far.
    static constexpr double wheelLine = 12;

    GalleryStripView(CollectionLayout& layout, GalleryStripHost& host, QWidget* parent = nullptr);

    bool move(int key, bool plain, bool extend) override;
    // Scrolls the item, widened by 24 points at both ends, into view.
    void reveal(int row) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    // Shows a context menu; popup() unless set.
    std::function<void(QMenu& menu, QPoint global)> popupMenu;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    GalleryStripHost& m_gallery;
};

} // namespace vf
