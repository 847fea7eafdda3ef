/*
 * Remembers a scroll position as the first visible item's key plus an offset, and finds it again
 * after the items were replaced. capture() needs the entries in the view's row order; restore()
 * needs the layout already prepared for the new items, because it reads their count and frames.
 */
#include "GridView/CollectionViewport.h"

#include "GridView/FileCollectionView.h"

#include <QScrollBar>

#include <algorithm>

namespace vf {

std::optional<CollectionViewport> CollectionViewport::capture(const FileCollectionView& view,
                                                              const std::vector<FileEntry>& entries)
{
    const auto [first, last] = view.visibleRange();
    const int count = std::min(last, int(entries.size()));
    if (first < 0 || first >= count)
        return std::nullopt;
    const QRectF frame = view.collectionLayout().frame(first);
    return CollectionViewport {entries[std::size_t(first)].locationKey(), view.scrollOffset() - frame.topLeft()};
}

void CollectionViewport::restore(FileCollectionView& view,
                                 const std::function<std::optional<int>(const std::string&)>& index) const
{
    const std::optional<int> row = index(anchorKey);
    const CollectionLayout& layout = view.collectionLayout();
    if (!row || *row < 0 || *row >= layout.itemCount)
        return;
    const QRectF frame = layout.frame(*row);
    const QSizeF content = layout.contentSize();
    const QSize shown = view.viewport()->size();
    // The inner max keeps the upper bound from falling below 0 when the content is smaller than
    // the viewport, which std::clamp does not allow. With an offset of 30, an item now at 500
    // gives 530.
    const double x = std::clamp(frame.left() + anchorOffset.x(), 0.0, std::max(0.0, content.width() - shown.width()));
    const double y = std::clamp(frame.top() + anchorOffset.y(), 0.0, std::max(0.0, content.height() - shown.height()));
    if (layout.scrollsSideways())
        view.horizontalScrollBar()->setValue(int(std::lround(x)));
    view.verticalScrollBar()->setValue(int(std::lround(y)));
}

std::function<std::optional<int>(const std::string&)> CollectionViewport::indexIn(const std::vector<FileEntry>& entries)
{
    // The function holds a reference, so the vector must outlive it. Each call is a linear search.
    return [&entries](const std::string& key) -> std::optional<int> {
        const auto found = std::ranges::find_if(entries, [&](const FileEntry& e) { return e.hasLocationKey(key); });
        if (found == entries.end())
            return std::nullopt;
        return int(found - entries.begin());
    };
}

} // namespace vf
