#pragma once

#include "Browser/BrowserPendingActions.h"
#include "Model/ApplicationsFolders.h"
#include "Platform/CommandDispatcher.h"
#include "Platform/URL.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vf {

class AlertWindow;
class BrowserFiltering;
class BrowserListing;
class BrowserLoading;
class BrowserOrdering;
class BrowserServices;
class BrowserViewCommandsHost;
class BrowserViewControllerDelegate;
struct BrowserViewHosts;
class BrowserViewListingHost;
class BrowserViewWindowHost;
class FileOutlineView;
class FilterPill;
class IconCache;
class ListingModel;
struct PaneCommandTopics;
class PaneCommands;
class PaneDrops;
class PaneEmptyState;
class PaneInfo;
class PaneItemFacts;
class PaneKeys;
class PaneListingApply;
struct PaneListingTopics;
class PaneModes;
class PaneNameEditor;
class PaneOpening;
class PanePresentation;
class PaneQuickLook;
class PaneReads;
class PaneRename;
class PaneResultsView;
class PaneSelectionFacts;
class PaneSorting;
struct PaneState;
class PaneStatus;

// The view of one pane: its reads load the folder and its listing's apply puts each listing in
// the list (keeping selection, expansion and scroll position when asked); it shows what a read
// that failed or is slow means, renames in place, sorts and opens what the list shows, and reports
// to its window through its delegate. The root widget is built on first use; its other view modes
// are the pane's modes'. It answers the pane's menu commands, enabled as the pane's command availability
// says. Its collaborators are given the pane through the adapters of their topics. Main thread only.
class BrowserViewController final : public QObject, public CommandResponder {
    Q_OBJECT
public:
    // `icons` may be null (no icons, as in tests).
    explicit BrowserViewController(BrowserServices& services, IconCache* icons = nullptr,
                                   ApplicationsFolders applications = ApplicationsFolders::standard(),
                                   QObject* parent = nullptr);
    ~BrowserViewController() override;

    BrowserServices& services() noexcept { return m_services; }

    QWidget* view();
    FileOutlineView* outline();
    ListingModel& model() noexcept;
    BrowserListing& listing() noexcept;
    BrowserLoading& loading() noexcept;
    BrowserOrdering& ordering() noexcept;
    BrowserFiltering& filtering() noexcept;
    // What shows instead of the list (no rows, still loading, a failed read).
    const PaneEmptyState& emptyState() const noexcept;
    // The filter's overlay above the list; none before the view is built.
    FilterPill* filterPill() const;
    // The name editor in the list, or in the current mode.
    PaneNameEditor& nameEditor() noexcept { return *m_nameEditor; }
    // The late facts of the listed items: media facts, folder sizes, tags and icons.
    PaneItemFacts& itemFacts() noexcept { return *m_facts; }
    // Search results, shown in place of the folder's listing.
    PaneResultsView& results() noexcept;
    // The view modes: which shows, switching, the icon size, and the pane as their host.
    PaneModes& modes() const noexcept { return *m_modes; }

    BrowserPendingActions pending;

    // The window, held weakly when it is a QObject (otherwise it clears itself before it goes).
    void setDelegate(BrowserViewControllerDelegate* delegate);

    // Moves on whenever the pane's navigation context changes; late work compares it.
    std::int64_t navigationRevision() const noexcept;
    // Moves the navigation context on: late work for the old one is dropped.
    void noteNavigationContextChanged();
    // Forgets what waits for the next listing (selection, rename, a held listing, an open that
    // waits for a read) and aborts an inline rename.
    void cancelPendingActions();
    // The window closed: reads, watchers, filtering and a waiting open end, and nothing more
    // reaches the window.
    void stopBackgroundWork();

    // What is read and when: the folder, and the items its watchers report changed.
    PaneReads& reads() noexcept;
    // How a listing goes into the rows.
    PaneListingApply& listingApply() noexcept;
    void select(const std::vector<URL>& urls, bool scroll);
    std::vector<URL> selectedURLs() const;
    // The folder new items go to; none while results are shown.
    std::optional<URL> targetDirectory() const;
    // The selection's facts (its sum, where it lies) and Select All.
    PaneSelectionFacts& selectionFacts() noexcept { return *m_selectionFacts; }
    // The status line (counts, selection size, free space, loading state) and the free-space
    // tooltip, computed when asked.
    const PaneStatus& status() const noexcept;

    // The window the pane is in, as far as alerts go; made on first use.
    std::shared_ptr<AlertWindow> alertWindow();

    // Opening (see there). The list's double click and Return open the selection.
    PaneOpening& opening() noexcept { return *m_opening; }
    // Get Info: the window's inspector for the selection, also from a context menu's item.
    PaneInfo& info() noexcept { return *m_info; }
    // The keys the list and the other modes report (type-to-filter, Backspace, Escape, Return,
    // Space, Tab).
    PaneKeys& keys() noexcept { return *m_keys; }
    // Renaming: the command, the check of a new name and the rename itself are the pane's
    // rename's; the edit is the name editor's. No editor opens while the pane's rename does not
    // carry renames out and nothing receives `renameCommitted`: an edit that cannot be carried
    // out is not offered.
    PaneRename& rename() noexcept { return *m_rename; }

    // The pane's menu commands (open, rename, new folder and file, move to trash, reload,
    // the clipboard's commands), answered and performed by the command table.
    bool respondsTo(const QByteArray& action) const override;
    bool validateCommand(CommandItem& item) override;
    void performCommand(const CommandItem& item) override;
    // What the pane's commands act through, by topic (servers, files, cloud downloads, the
    // clipboard, the context menu's facts, archives, containers), and their newest task.
    PaneCommandTopics& topics() noexcept { return *m_topics; }

    // Sorting: the single way a new order reaches the pane, and the header following the order.
    PaneSorting& sorting() noexcept { return *m_sorting; }
    // The folder's own presentation: whether it may keep one, and the icon size.
    PanePresentation& presentation() noexcept { return *m_presentation; }
    // Drag and drop in the list and the other view modes; its spring loader is made once the
    // list is built.
    PaneDrops& drops() noexcept { return *m_drops; }

Q_SIGNALS:
    // A rename was confirmed with a new name, as bytes: where the pane's rename does not carry it
    // out, whoever receives this does.
    void renameCommitted(const vf::URL& url, const std::string& name);

private:
    friend class BrowserViewCommandsHost;
    friend class BrowserViewListingHost;
    friend class BrowserViewWindowHost;

    BrowserServices& m_services;
    std::unique_ptr<PaneState> m_state;
    // What the collaborators below are given of the pane, by topic; they outlive them.
    std::unique_ptr<BrowserViewHosts> m_hosts;
    std::unique_ptr<PaneCommandTopics> m_topics;
    std::unique_ptr<PaneOpening> m_opening;
    std::unique_ptr<PaneModes> m_modes;
    std::unique_ptr<PaneSelectionFacts> m_selectionFacts;
    std::unique_ptr<PaneSorting> m_sorting;
    std::unique_ptr<PanePresentation> m_presentation;
    std::unique_ptr<PaneNameEditor> m_nameEditor;
    std::unique_ptr<PaneItemFacts> m_facts;
    std::unique_ptr<PaneListingTopics> m_listingTopics;
    std::unique_ptr<PaneDrops> m_drops;
    std::unique_ptr<PaneQuickLook> m_quickLook;
    std::unique_ptr<PaneRename> m_rename;
    std::unique_ptr<PaneCommands> m_commands;
    std::unique_ptr<PaneInfo> m_info;
    std::unique_ptr<PaneKeys> m_keys;
};

} // namespace vf
