#pragma once

#include "WindowView/BrowserWindowPalette.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/WindowNavigator.h"
#include "WindowView/WindowSnapshot.h"

namespace vf {

class BrowserWindowController;

// The window as the topics that send its panes somewhere see it: the Go commands and gestures,
// the searches, the command palette and the saved state taken back. Each is given only its narrow
// host interface; this object answers them over the window's controller. Main thread only.
class BrowserWindowTravelHost final : public WindowNavigatorHost,
                                      public WindowSnapshotHost,
                                      public BrowserWindowSearchHost,
                                      public BrowserWindowPaletteHost {
public:
    explicit BrowserWindowTravelHost(BrowserWindowController& window) noexcept : m_window(window) {}

    bool isClosed() const override;
    QWidget* page() const override;
    bool hasPage() const override;
    bool hasSheet() const override;
    Pane* activePane() const override;
    const std::vector<std::unique_ptr<Pane>>& panes() const override;
    bool holds(const Pane* pane) const override;
    void activate(Pane& pane) override;
    void navigate(const Destination& destination, Pane* pane, std::optional<URL> select, bool recordHistory,
                  bool countVisit) override;
    void visit(const Destination& destination, Pane* pane, std::optional<URL> select, bool recordHistory) override;
    void restore(const Destination& destination, Pane& pane, bool countVisit) override;
    bool navigateHistory(HistoryDirection direction, Pane& pane) override;
    void updateChrome() override;
    void updateHeaders() override;
    void refreshStatus() override;
    void refreshViewMode() override;
    void revealToolbarItem(const QString& identifier) override;
    SidebarViewController* sidebar() const override;
    SearchFilterContext filterContext(const Pane& pane) const override;
    CommandResponder* commandTarget(CommandOwner owner) override;
    bool validateCommand(CommandOwner owner, CommandItem& item) override;
    bool isInspectorCollapsed() const override;
    bool isSidebarCollapsed() const override;
    std::optional<QString> workspaceName() const override;

private:
    BrowserWindowController& m_window;
};

} // namespace vf
