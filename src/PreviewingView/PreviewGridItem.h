#pragma once

#include "GridView/GridItemView.h"
#include "GridView/GridMetrics.h"
#include "Previewing/PreviewItem.h"

#include <QIcon>

#include <functional>
#include <memory>
#include <optional>

namespace vf {

class FileThumbnails;
class Prefs;
class PreviewArchiveThumbnails;
class PreviewThumbnails;

// One cell of the panel's icon grid: an item's icon or thumbnail, its name, its size and its
// selection look. It asks for at most one thumbnail at a time and keeps a shown one while it is
// configured again for the same item at the same size. Main thread only.
class PreviewGridItem {
public:
    using IconOf = std::function<QIcon(const PreviewItem& item)>;
    // Where a cell's new picture should be drawn.
    using Changed = std::function<void(bool animated)>;

    PreviewGridItem() = default;
    ~PreviewGridItem();
    PreviewGridItem(const PreviewGridItem&) = delete;
    PreviewGridItem& operator=(const PreviewGridItem&) = delete;

    GridItemView itemView;
    std::shared_ptr<PreviewItem> item;
    // The queue the cell last asked; the grid owns it and outlives its cells.
    PreviewThumbnails* requests = nullptr;
    // The size bucket of the current request; none means the next configuration asks again.
    // The member thumbnails the cell last asked, and the archive source it asked against.
    PreviewArchiveThumbnails* archiveRequests = nullptr;
    std::optional<double> thumbnailBucket;
    double thumbnailScale = 0;
    const void* archiveSourceID = nullptr;

    struct Context {
        const GridMetrics& metrics;
        const Prefs& preferences;
        FileThumbnails* thumbnails;
        PreviewThumbnails* requests;
        PreviewArchiveThumbnails* archiveRequests;
        double scale;
        const IconOf& iconOf;
        Changed changed;
    };
    void configure(const std::shared_ptr<PreviewItem>& shown, const Context& context);
    void setState(GridItemState state) { itemView.setState(state); }
    // Withdraws the cell's request and forgets its bucket.
    void stop();

private:
    void showIcon(const Context& context);
};

} // namespace vf
