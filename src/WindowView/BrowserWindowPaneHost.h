/*
 * Gathers six host interfaces into one object, so that the window can hand the same instance to
 * each topic. A single override here answers every base that declares the same signature, which is
 * why shared questions such as which pane is active appear once. The object holds just the window
 * reference, so it has to be destroyed no later than the window it points to.
 */
#pragma once

#include "WindowView/WindowAskVellFiles.h"
#include "WindowView/WindowChrome.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowFocus.h"
#include "WindowView/WindowPaneEvents.h"
#include "WindowView/WindowPaneSet.h"

namespace vf {

class BrowserWindowController;

// The window as the topics that follow its panes see it: the panes themselves, the second pane,
// the focus, the panes' views and what is shown around them. Each is given only its narrow host
// interface; this object answers them over the window's controller. Main thread only.
class BrowserWindowPaneHost final : public WindowPaneSetHost,
                                    public WindowDualPaneHost,
                                    public WindowFocusHost,
                                    public WindowPaneEventsHost,
                                    public WindowChromeHost,
                                    public WindowAskHost {
public:
    // Binds the reference and reads nothing through it, so it can be made while the window itself
    // is still being constructed.
    explicit BrowserWindowPaneHost(BrowserWindowController& window) noexcept : m_window(window) {}

    bool isClosed() const override;
    QWidget* page() const override;
    Pane* activePane() const override;
    // The pane set's own list, not a copy: a caller looping over it must not add or remove panes
    // inside the loop.
    const std::vector<std::unique_ptr<Pane>>& panes() const override;
    void activate(Pane& pane) override;
    bool holds(const Pane* pane) const override;
    bool hasAttachedSheet() const override;
    // Null when the window has no page or split view.
    PaneContainerViewController* paneContainer() const override;
    void configurePathBar(Pane& pane) override;
    Pane& addPane(const URL& folder) override;
    void removePane(Pane& pane) override;
    void navigate(const Destination& destination, Pane* pane, std::optional<URL> select, bool recordHistory,
                  bool countVisit) override;
    void showFolder(const URL& folder, Pane* pane, std::optional<URL> select) override;
    void openFolder(const URL& url) override;
    void openContainer(const QString& id) override;
    void updateChrome() override;
    void updateHeaders() override;
    void showHeaderTitles() override;
    void refreshAll() override;
    void refreshStatus() override;
    void refreshToolbar() override;
    void validateToolbar() override;
    void reloadSidebar() override;
    void highlightSidebar(const Destination& destination) override;
    void syncSearch(const Destination& destination) override;
    // Null when the window has no page.
    MainSplitViewController* split() const override;
    void showInspector() override;
    void updateNotice(const URL& folder) override;
    void hideNotice() override;
    bool showPendingOpening() override;
    void refreshOpeningNotice() override;
    void showOpeningArchive(const std::optional<URL>& archive, std::function<void()> stop) override;
    std::function<void(const std::vector<URL>&)> selectionAfterOperation() override;

private:
    BrowserWindowController& m_window;
};

} // namespace vf
