#pragma once

#include "Model/FileEntry.h"

#include <QPointF>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vf {

class FileCollectionView;

// Which item sat at the top-left of a collection view and where, so that a view whose items were
// replaced scrolls back to the same place.
struct CollectionViewport {
    std::string anchorKey;   // the location key of the visible item with the smallest index
    QPointF anchorOffset;    // the visible area's origin minus that item's frame origin

    // None when no item of `entries` is visible.
    static std::optional<CollectionViewport> capture(const FileCollectionView& view,
                                                     const std::vector<FileEntry>& entries);
    // Scrolls so that the anchor item, found by `index`, sits where it sat; does nothing when the
    // item is gone.
    void restore(FileCollectionView& view, const std::function<std::optional<int>(const std::string&)>& index) const;
    // The index function over a view's entries.
    static std::function<std::optional<int>(const std::string&)> indexIn(const std::vector<FileEntry>& entries);
};

} // namespace vf
