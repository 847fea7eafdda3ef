/*
 * Switches the window between one pane and two, then tells the rest of the window. The pane set
 * changes first, so the chrome, the listeners of the signal, the path bars and the toolbar all see
 * the new number of panes.
 */
#include "WindowView/BrowserWindowController.h"

#include "BrowserView/BrowserViewController.h"
#include "PathBarView/PathBar.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneContainerViewController.h"
#include "WindowView/PaneHostViewController.h"
#include "WindowView/WindowChrome.h"
#include "WindowView/WindowPathBars.h"
#include "WindowView/WindowToolbarController.h"

namespace vf {

void BrowserWindowController::toggleDualPane(std::optional<URL> folder)
{
    if (m_panes->size() < 2) {
        // Without a given folder the new pane starts where the active one is.
        const URL at = folder.value_or(pane().location()).lexicallyStandardized();
        Pane& added = m_panes->add(at);
        go(Destination::folder(at), &added, std::nullopt, false, true);
    } else {
        // The active pane stays; the first pane that is not the active one is removed.
        const auto other = std::find_if(m_panes->begin(), m_panes->end(),
                                        [this](const auto& candidate) { return candidate.get() != &pane(); });
        if (other == m_panes->end())
            return;
        m_panes->remove(**other);
    }
    if (!m_isClosed)
        m_chrome->refreshAll();
    Q_EMIT panesChanged();
    m_pathBars->updateHeaders();
    m_toolbar->refresh();
}

} // namespace vf
