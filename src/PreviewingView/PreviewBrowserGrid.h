#pragma once

#include "Platform/URL.h"
#include "Previewing/PreviewArchiveThumbnails.h"
#include "Prefs/PreviewViewMode.h"
#include "Previewing/PreviewItem.h"
#include "PreviewingView/PreviewGridItem.h"

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QWidget;

namespace vf {

class FileThumbnails;
class Prefs;
class PreviewArchiveAccess;
class PreviewGridController;
class PreviewListing;
class PreviewSession;

// The panel browser's icons mode: which mode is in force, the folder the grid shows and the grid
// itself, made the first time it is wanted. The browser hands it its session changes; it reaches
// back only through its host. Main thread only.
class PreviewBrowserGrid {
public:
    using Item = std::shared_ptr<PreviewItem>;
    struct Host {
        PreviewSession& session;
        PreviewListing& listing;
        Prefs& preferences;
        FileThumbnails* thumbnails;
        // The browser side the grid's view joins, and the outline it stands in for.
        QWidget& listHost;
        QWidget& outline;
        PreviewGridItem::IconOf iconOf;
        // Empties the filter and its field.
        std::function<void()> clearQuery;
        // Opens the session's selected item, where its target permits.
        std::function<void()> open;
        std::function<void()> updateViewControls;
        std::function<QMenu*()> menu;
        std::function<std::optional<URL>(const PreviewItem& item)> drag;
        std::function<void()> close;
        // The reads of the archive the session browses, for its members' thumbnails.
        std::shared_ptr<PreviewArchiveAccess> archiveAccess = {};
    };

    explicit PreviewBrowserGrid(Host host);
    ~PreviewBrowserGrid();

    PreviewViewMode mode() const noexcept { return m_mode; }
    bool icons() const noexcept { return m_mode == PreviewViewMode::icons; }
    const Item& scope() const noexcept { return m_scope; }
    PreviewGridController* grid() const noexcept { return m_grid.get(); }
    PreviewArchiveThumbnails* memberThumbnails() const noexcept { return m_memberThumbnails.get(); }

    // A new root: comic archives open as icons whatever the preference says.
    void newRoot();
    // The mode the switch or the menu chose: a comic's is kept for the panel only. True when the
    // preference was left alone and the options must be reapplied by the caller.
    bool choose(PreviewViewMode mode);
    // Follows the wanted mode; true when it changed.
    bool updateMode();
    // The options or the appearance changed; when the mode changed the keys go to its view.
    void optionsChanged();
    void appearanceChanged();
    void selectionChanged();
    // The items of the grid's folder, in the icons mode only.
    void refresh(bool resetScroll);
    // Double click or Return on an item: a folder is entered, anything else opened.
    void activate(const Item& item);
    // Back: up one level, the folder just left selected.
    void goToParent();
    void close();

private:
    PreviewGridController& ensureGrid();
    PreviewViewMode wanted() const;

    Host m_host;
    PreviewViewMode m_mode = PreviewViewMode::list;
    Item m_scope;
    std::optional<PreviewViewMode> m_comicMode;
    std::unique_ptr<PreviewArchiveThumbnails> m_memberThumbnails;
    std::unique_ptr<PreviewGridController> m_grid;
};

} // namespace vf
