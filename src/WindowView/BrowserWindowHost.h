/*
 * Answers the questions and requests of the window's parts on behalf of one
 * BrowserWindowController. Apart from the constructor, each public method overrides one from the
 * narrow interfaces in the base list, so a collaborator sees just its own topic while the answers
 * come from one place. The object keeps no state besides the reference to the controller, so it
 * has nothing to keep in step with the window. Where several interfaces declare the same
 * signature, a single override here serves them all, and changing it changes the answer for each
 * of those collaborators.
 */
#pragma once

#include "WindowView/BrowserWindowPalette.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/WindowChrome.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowFocus.h"
#include "WindowView/WindowNavigator.h"
#include "WindowView/WindowNotices.h"
#include "WindowView/WindowPaneEvents.h"
#include "WindowView/WindowPaneSet.h"
#include "WindowView/WindowPathBars.h"
#include "WindowView/WindowServers.h"
#include "WindowView/WindowSidebar.h"
#include "WindowView/WindowSnapshot.h"
#include "WindowView/WindowToolbarController.h"

namespace vf {

// A forward declaration is enough because only a reference is held here; the method bodies need
// the full type.
class BrowserWindowController;

// The window as its collaborators see it: each is given only the narrow host interface of its
// topic, and this one object answers them all over the window's controller. Main thread only.
class BrowserWindowHost final : public WindowToolbarHost, public WindowNoticesHost, public WindowServersHost,
                                public WindowPathBarsHost,
                                public WindowSnapshotHost,
                                public WindowDualPaneHost,
                                public WindowNavigatorHost,
                                public WindowSidebarHost,
                                public WindowFocusHost,
                                public WindowPaneEventsHost,
                                public WindowChromeHost,
                                public BrowserWindowSearchHost,
                                public BrowserWindowPaletteHost,
                                public WindowPaneSetHost {
public:
    // Only binds the reference, calling nothing on the window, so it can run while the controller
    // is still being constructed.
    explicit BrowserWindowHost(BrowserWindowController& window) noexcept : m_window(window) {}

    bool isClosed() const override;
    QWidget* page() const override;
    bool hasAttachedSheet() const override;
    Pane* activePane() const override;
    std::size_t paneCount() const override;
    // The result may be null, so a caller has to test it; the palette drops a chosen command when
    // no responder comes back.
    CommandResponder* commandTarget(CommandOwner owner) override;
    // The item is passed by mutable reference, so validation can write to it. Give each check a
    // fresh item instead of reusing one from an earlier check.
    bool validateCommand(CommandOwner owner, CommandItem& item) override;
    void toggleDualPane() override;
    void reveal(const URL& folder, std::optional<URL> select) override;
    void adoptSearchField(QLineEdit* field) override;
    void openCollapsedSidebar() override;
    NoticeBar* noticeBar() const override;
    bool holds(const Pane* pane) const override;
    void showFolder(const URL& folder, Pane* pane, std::optional<URL> select) override;
    void reconnect(const RemoteServer& server, const URL& folder) override;
    // Hands out the list by reference, with the panes owned by its elements. Don't keep an
    // iterator into it across a call that adds or removes panes.
    const std::vector<std::unique_ptr<Pane>>& panes() const override;
    // Shares its name with the one-argument overload further down; the argument lists alone tell
    // them apart, and only this one returns a task.
    std::shared_ptr<PaneTask> openFolder(Pane* pane, std::optional<FolderOpenSession::Notice> notice,
                                         FolderOpenSession::Operation operation, Failed failed) override;
    void folderNoticeChanged(const URL& folder) override;
    void activate(Pane& pane) override;
    QWidget* toolbarPathBar() const override;
    void revealToolbarPathBar() override;
    void updateLocation() override;
    bool hasPage() const override;
    void restore(const Destination& destination, Pane& pane, bool countVisit) override;
    void refreshViewMode() override;
    bool hasSheet() const override;
    void visit(const Destination& destination, Pane* pane, std::optional<URL> select, bool recordHistory) override;
    void showDestination(const Destination& destination) override;
    void openServer(const RemoteServer& server) override;
    void openTab(const URL& folder) override;
    void editServer(const QString& serverID) override;
    void validateToolbar() override;
    void reloadSidebar() override;
    void refreshStatus() override;
    // Recording history and counting the visit are separate choices here, whereas visit takes no
    // countVisit. The palette passes true for both, with a null pane to mean the active one.
    void navigate(const Destination& destination, Pane* pane, std::optional<URL> select, bool recordHistory,
                  bool countVisit) override;
    void updateChrome() override;
    void updateHeaders() override;
    void refreshAll() override;
    void refreshOpeningNotice() override;
    void showOpeningArchive(const std::optional<URL>& archive, std::function<void()> stop) override;
    void showInspector() override;
    bool navigateHistory(HistoryDirection direction, Pane& pane) override;
    void revealToolbarItem(const QString& identifier) override;
    SidebarViewController* sidebar() const override;
    SearchFilterContext filterContext(const Pane& pane) const override;
    bool isInspectorCollapsed() const override;
    bool isSidebarCollapsed() const override;
    std::optional<QString> workspaceName() const override;
    MainSplitViewController* split() const override;
    void updateNotice(const URL& folder) override;
    void hideNotice() override;
    bool showPendingOpening() override;
    void showHeaderTitles() override;
    void highlightSidebar(const Destination& destination) override;
    void syncSearch(const Destination& destination) override;
    void refreshToolbar() override;
    void openFolder(const URL& url) override;
    PaneContainerViewController* paneContainer() const override;
    void configurePathBar(Pane& pane) override;
    Pane& addPane(const URL& folder) override;
    void removePane(Pane& pane) override;

private:
    // Not owned: the controller has to outlive this object. Being a reference, it can't be
    // rebound, so a host serves the same window for its whole life.
    BrowserWindowController& m_window;
};

} // namespace vf
