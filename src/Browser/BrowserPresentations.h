#pragma once

#include "Browser/ColumnController.h"
#include "Browser/GalleryController.h"
#include "Browser/GridController.h"
#include "Browser/TreemapController.h"
#include "Prefs/BrowserViewMode.h"

#include <functional>
#include <memory>
#include <vector>

namespace vf {

class PaneHost;

// A pane's holder of its four other view-mode controllers: makes each on first use, wires it to
// the pane and the services, and installs the shown one into the pane's view. Main thread only.
class BrowserPresentations {
public:
    // How the controllers are made from the services; the view modes replace these.
    struct Makers {
        std::function<std::unique_ptr<GridController>(BrowserServices&)> grid;
        std::function<std::unique_ptr<ColumnController>(BrowserServices&)> columns;
        std::function<std::unique_ptr<GalleryController>(BrowserServices&)> gallery;
        std::function<std::unique_ptr<TreemapController>(BrowserServices&)> treemap;
        static Makers standard();
    };

    explicit BrowserPresentations(Makers makers = Makers::standard());

    // The controllers made so far, in the order grid, columns, gallery, treemap.
    std::vector<FileCollectionController*> cached() const;
    // None for list mode; otherwise that mode's controller, made on first use.
    FileCollectionController* controller(BrowserViewMode mode, PaneHost& pane);
    // The mode's controller when it was made; none for the list.
    FileCollectionController* existing(BrowserViewMode mode) const;
    GridController& grid(PaneHost& pane);
    ColumnController& columns(PaneHost& pane);
    GalleryController& gallery(PaneHost& pane);
    TreemapController& treemap(PaneHost& pane);
    void install(BrowserViewMode mode, PaneHost& pane);

    GridController* gridController() const noexcept { return m_grid.get(); }
    ColumnController* columnController() const noexcept { return m_columns.get(); }
    GalleryController* galleryController() const noexcept { return m_gallery.get(); }
    TreemapController* treemapController() const noexcept { return m_treemap.get(); }

    // The hidden column browser missed a redraw and refreshes at its next install.
    bool columnsNeedRefresh = false;

private:
    void attach(BrowserViewMode mode, PaneHost& pane);

    Makers m_makers;
    std::unique_ptr<GridController> m_grid;
    std::unique_ptr<ColumnController> m_columns;
    std::unique_ptr<GalleryController> m_gallery;
    std::unique_ptr<TreemapController> m_treemap;
};

} // namespace vf
