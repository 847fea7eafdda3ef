/*
 * Connects the address bars, the window's single one and one per pane, to the panes they act for.
 * configurePathBar routes a bar's callbacks to a pane, while updateHeaders pushes each pane's
 * place back into the bars through syncPathBar. panesShowPathBars decides which kind is in use,
 * and goToFolder starts typing in that one.
 */
#include "WindowView/BrowserWindowController.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "PathBarView/PathBar.h"
#include "Prefs/Prefs.h"
#include "Toolbar/BrowserToolbar.h"
#include "Toolbar/ToolbarItem.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneHeaderView.h"
#include "WindowView/PaneHostViewController.h"

namespace vf {

// Null while m_pathBar holds a widget of another class, such as the label setUpToolbar puts there,
// so callers check it.
PathBar* BrowserWindowController::windowPathBar() const noexcept
{
    return qobject_cast<PathBar*>(m_pathBar.data());
}

bool BrowserWindowController::panesShowPathBars() const
{
    return m_panes.size() >= 2 && m_services.preferences().dualPaneAddressBars();
}

void BrowserWindowController::configurePathBar(PathBar& bar, Pane* pane)
{
    // A pane's own bar acts for its pane; the window's for whichever pane is active.
    const auto target = [window = QPointer(this), pane]() -> Pane* {
        // The pane is resolved at each call, and a captured pane is compared through owns() before
        // use, since it may have left the window in the meantime.
        if (!window || window->m_isClosed)
            return nullptr;
        if (!pane)
            return window->m_pane;
        return window->owns(pane) ? pane : nullptr;
    };
    bar.onActivate = [window = QPointer(this), target] {
        if (Pane* p = target())
            window->activate(*p);
    };
    bar.onNavigate = [window = QPointer(this), target](const URL& folder, const std::optional<URL>& item) {
        if (Pane* p = target())
            window->go(Destination::folder(folder.lexicallyStandardized()), p, item);
    };
    bar.onFinishEditing = [target] {
        if (Pane* p = target())
            p->browser().outline()->setFocus(Qt::OtherFocusReason);
    };
}

void BrowserWindowController::syncPathBar(PathBar& bar, Pane& pane)
{
    if (bar.isEditing())
        return;
    const Destination& destination = pane.destination();
    if (const URL* folder = destination.folderURL()) {
        // With the folder /a and a column open at /a/b the bar shows /a/b. A bar still carrying a
        // title gets setURL even for an unchanged URL.
        const URL shown = pane.columnLocation.value_or(*folder);
        if (bar.url() != shown || bar.title())
            bar.setURL(shown);
        // Git state reaches the bars here once git status is read.
        bar.setGitRoot(std::nullopt);
        return;
    }
    if (bar.url() != pane.location())
        bar.setURL(pane.location());
    bar.setGitRoot(std::nullopt);
    const Pane::Title title = pane.title();
    bar.showTitle(title.text, title.symbol);
}

void BrowserWindowController::updateHeaders()
{
    const bool own = panesShowPathBars();
    if (PathBar* bar = windowPathBar()) {
        // Editing must end first, because syncPathBar leaves a bar alone while it is being edited.
        if (own)
            bar->cancelEditing();
        syncPathBar(*bar, *m_pane);
    }
    for (const auto& pane : m_panes) {
        syncPathBar(*pane->host().pathBar(), *pane);
        pane->host().header()->setShowsPathBar(own);
    }
    showHeaderTitles();
    updateLocation();
}

void BrowserWindowController::goToFolder()
{
    if (m_isClosed)
        return;
    if (panesShowPathBars()) {
        m_pane->host().pathBar()->beginEditing();
        return;
    }
    PathBar* bar = windowPathBar();
    if (!bar)
        return;
    // Shown even when the user took the path bar out of the toolbar.
    revealToolbarItem(QString::fromLatin1(BrowserToolbar::pathBar));
    if (m_toolbarItems.pathBar)
        m_toolbarItems.pathBar->setHidden(false);
    bar->beginEditing();
}

} // namespace vf
