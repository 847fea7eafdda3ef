/*
 * Makes the controller of each view mode other than the list on first use, keeps it for later, and
 * swaps which one sits in the pane. A mode change enters at install(), which has attach() get the
 * target through controller(), take the others out of the pane and put the target in. The list has
 * no controller here: a null target stands for it, and the pane shows its own list again.
 * Callbacks given to the controllers reach back to the pane, so each checks that the pane's object
 * still exists.
 */
#include "Browser/BrowserPresentations.h"

#include "Browser/BrowserServices.h"
#include "Browser/PaneHost.h"
#include "Prefs/Prefs.h"

namespace vf {

BrowserPresentations::Makers BrowserPresentations::Makers::standard()
{
    Makers makers;
    makers.grid = [](BrowserServices& s) { return std::make_unique<GridController>(s); };
    makers.columns = [](BrowserServices& s) { return std::make_unique<ColumnController>(s); };
    makers.gallery = [](BrowserServices& s) { return std::make_unique<GalleryController>(s); };
    makers.treemap = [](BrowserServices& s) { return std::make_unique<TreemapController>(s); };
    return makers;
}

BrowserPresentations::BrowserPresentations(Makers makers) : m_makers(std::move(makers)) {}

// Gives only the controllers already made, so walking them never creates one. The pointers are
// borrowed; this object keeps ownership.
std::vector<FileCollectionController*> BrowserPresentations::cached() const
{
    std::vector<FileCollectionController*> made;
    for (FileCollectionController* c : std::initializer_list<FileCollectionController*>{
             m_grid.get(), m_columns.get(), m_gallery.get(), m_treemap.get()}) {
        if (c)
            made.push_back(c);
    }
    return made;
}

FileCollectionController* BrowserPresentations::controller(BrowserViewMode mode, PaneHost& pane)
{
    switch (mode) {
    case BrowserViewMode::list:
        return nullptr;
    case BrowserViewMode::grid:
        return &grid(pane);
    case BrowserViewMode::columns:
        return &columns(pane);
    case BrowserViewMode::treemap:
        return &treemap(pane);
    case BrowserViewMode::gallery:
        return &gallery(pane);
    }
    return nullptr;
}

// The same mapping as controller(), but without making anything: null means either the list or a
// mode not yet used.
FileCollectionController* BrowserPresentations::existing(BrowserViewMode mode) const
{
    switch (mode) {
    case BrowserViewMode::list:
        return nullptr;
    case BrowserViewMode::grid:
        return m_grid.get();
    case BrowserViewMode::columns:
        return m_columns.get();
    case BrowserViewMode::treemap:
        return m_treemap.get();
    case BrowserViewMode::gallery:
        return m_gallery.get();
    }
    return nullptr;
}

GridController& BrowserPresentations::grid(PaneHost& pane)
{
    if (m_grid)
        return *m_grid;
    BrowserServices& services = pane.services();
    auto grid = m_makers.grid(services);
    grid->fileDelegate = pane.object();
    grid->setIconSize(pane.iconSize(), false);
    // Read only when the grid is made; later calls return the kept grid above without looking at
    // this option again.
    const bool showsInfo = services.preferences().iconViewOptions().showsInfo;
    if (showsInfo != grid->showsItemInfo) {
        grid->showsItemInfo = showsInfo;
        grid->refreshVisibleItems(true);
    }
    // The pane holds this object, which holds the grid, which holds the callback.
    QPointer<QObject> weakPane(pane.object());
    PaneHost* host = &pane;
    Prefs* preferences = &services.preferences();
    grid->folderSizeText = [weakPane, host, preferences](const FileEntry& entry) -> std::optional<QString> {
        // The raw pointers say nothing about lifetime, so this check has to come before either is
        // used.
        if (!weakPane)
            return std::nullopt;
        // Asked on every call, so a changed preference takes effect without setting the callback
        // again.
        if (preferences->iconViewOptions().folderInfo != FolderIconInfo::size)
            return std::nullopt;
        return host->iconFolderSizeText(entry);
    };
    m_grid = std::move(grid);
    return *m_grid;
}

ColumnController& BrowserPresentations::columns(PaneHost& pane)
{
    if (m_columns)
        return *m_columns;
    auto columns = m_makers.columns(pane.services());
    columns->applicationFolders = pane.applicationFolders();
    columns->fileDelegate = pane.object();
    QPointer<QObject> weakPane(pane.object());
    PaneHost* host = &pane;
    columns->onLocationChange = [weakPane, host](const URL& folder) {
        if (!weakPane)
            return;
        // Looked up at the time of the event, as the pane may have no delegate or a different one
        // by then.
        if (PaneDelegate* delegate = host->paneDelegate())
            delegate->columnLocationChanged(folder);
    };
    m_columns = std::move(columns);
    return *m_columns;
}

GalleryController& BrowserPresentations::gallery(PaneHost& pane)
{
    if (!m_gallery) {
        m_gallery = m_makers.gallery(pane.services());
        m_gallery->fileDelegate = pane.object();
    }
    return *m_gallery;
}

TreemapController& BrowserPresentations::treemap(PaneHost& pane)
{
    if (m_treemap)
        return *m_treemap;
    auto treemap = m_makers.treemap(pane.services());
    treemap->fileDelegate = pane.object();
    QPointer<QObject> weakPane(pane.object());
    PaneHost* host = &pane;
    treemap->onDrill = [weakPane, host](const URL& folder) {
        if (!weakPane)
            return;
        if (PaneDelegate* delegate = host->paneDelegate())
            delegate->navigateTo(folder);
    };
    m_treemap = std::move(treemap);
    return *m_treemap;
}

void BrowserPresentations::install(BrowserViewMode mode, PaneHost& pane)
{
    attach(mode, pane);
    // The flag stays set while other modes are installed, and is used up the next time columns
    // are.
    if (mode == BrowserViewMode::columns && columnsNeedRefresh) {
        columnsNeedRefresh = false;
        if (m_columns)
            m_columns->refreshVisibleRows();
    }
}

void BrowserPresentations::attach(BrowserViewMode mode, PaneHost& pane)
{
    FileCollectionController* target = controller(mode, pane);
    if (target)
        pane.cancelInlineRename();
    for (FileCollectionController* other : cached()) {
        // Installing the mode already in place skips its own controller here and both steps below,
        // so its view is not attached twice.
        if (other == target || !other->isViewLoaded())
            continue;
        other->cancelRename();
        if (other->isInPane()) {
            pane.detachView(*other);
            other->noteInPane(false);
        }
    }
    if (!target) {
        pane.setListHidden(false);
        return;
    }
    // Having a parent and being in the pane are tracked apart. Going grid, columns, grid clears
    // only the grid's in-pane mark, so a grid that still has its parent just gets its view
    // attached and its theme refreshed on return.
    if (!target->hasParent()) {
        pane.addChild(*target);
        target->noteParent();
    }
    if (!target->isInPane()) {
        target->noteViewLoaded();
        pane.attachView(*target, target->insetsContentToSafeArea());
        target->noteInPane(true);
        pane.refreshTheme(*target);
    }
    pane.setListHidden(true);
}

} // namespace vf
