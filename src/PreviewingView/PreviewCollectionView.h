#pragma once

#include "GridView/FileCollectionView.h"

#include <functional>

namespace vf {

// The preview panel's icon grid as the user touches it: one item selected at most, dragged items
// copied, Escape and Space ask to close, Return and Enter open. Arrows move as in the panes' grid.
class PreviewCollectionView final : public FileCollectionView {
    Q_OBJECT
public:
    PreviewCollectionView(CollectionLayout& layout, FileCollectionHost& host, QWidget* parent = nullptr);

    // A key whose callback is missing is still taken.
    std::function<void()> onClose;
    std::function<void()> onActivate;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace vf
