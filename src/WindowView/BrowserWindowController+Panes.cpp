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
    if (m_panes.size() < 2) {
        const URL at = folder.value_or(m_pane->location()).lexicallyStandardized();
        m_panes.push_back(std::make_unique<Pane>(at, m_services));
        Pane& added = *m_panes.back();
        configure(added);
        m_split->panes()->add(&added.host());
        go(Destination::folder(at), &added, std::nullopt, false, true);
    } else {
        const auto other = std::find_if(m_panes.begin(), m_panes.end(),
                                        [this](const auto& candidate) { return candidate.get() != m_pane; });
        if (other == m_panes.end())
            return;
        // Nothing of the pane outlives it: its opening, reads, watchers and record read end here.
        (*other)->opening().cancel();
        (*other)->browser().stopBackgroundWork();
        (*other)->cancelFolderEntryRead();
        (*other)->host().pathBar()->cancelEditing();
        m_split->panes()->remove(&(*other)->host());
        m_panes.erase(other);
    }
    if (!m_isClosed)
        m_chrome->refreshAll();
    Q_EMIT panesChanged();
    m_pathBars->updateHeaders();
    m_toolbar->refresh();
}

} // namespace vf
