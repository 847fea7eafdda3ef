/*
 * Translates what the panes' views report into calls on the window's host. A view is matched to
 * its pane by address, and reports from unknown views or after the window closed mostly end there.
 * A navigation goes out through the host and comes back as browserLandedAt, which corrects the
 * pane and its history if the view ended elsewhere. What must last between reports is kept on the
 * pane: the last spring drag, whether a landing counts as a visit, and the place in the column
 * strip.
 */
#include "WindowView/WindowPaneEvents.h"

#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneStatus.h"
#include "Places/ArchiveCache.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Window/Destination.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneHostViewController.h"

#include <QPointer>
#include <QWidget>

namespace vf {

WindowPaneEvents::WindowPaneEvents(WindowPaneEventsHost& host, BrowserServices& services)
    : m_host(host)
    , m_services(services)
{
}

// Compares addresses only and does not look at whether the window is closed, so callers check that
// themselves.
Pane* WindowPaneEvents::paneOf(const BrowserViewController& browser) const
{
    for (const auto& pane : m_host.panes()) {
        if (&pane->browser() == &browser)
            return pane.get();
    }
    return nullptr;
}

Pane* WindowPaneEvents::activateAsking(const BrowserViewController& browser)
{
    if (m_host.isClosed())
        return nullptr;
    Pane* pane = paneOf(browser);
    if (pane)
        m_host.activate(*pane);
    return pane;
}

void WindowPaneEvents::readFolderEntry(Pane& pane, const URL& folder)
{
    // The read may finish after this object is gone, hence the QPointer in the callback.
    pane.readFolderEntry(folder, [self = QPointer(this)] {
        if (self)
            self->m_host.refreshAll();
    });
}

void WindowPaneEvents::browserNavigateTo(BrowserViewController& browser, const URL& folder)
{
    // The null pane means the active one, which activateAsking has just made the asking pane.
    if (activateAsking(browser))
        m_host.navigate(Destination::folder(folder.lexicallyStandardized()), nullptr, std::nullopt, true, true);
}

void WindowPaneEvents::browserSpringLoadTo(BrowserViewController& browser, const URL& folder, int drag)
{
    if (m_host.isClosed())
        return;
    Pane* pane = paneOf(browser);
    if (!pane)
        return;
    m_host.activate(*pane);
    // One drag that springs through several folders leaves one history entry: where it began.
    const std::optional<int> previous = std::exchange(pane->springDrag, drag);
    m_host.navigate(Destination::folder(folder.lexicallyStandardized()), nullptr, std::nullopt, previous != drag, false);
}

void WindowPaneEvents::browserLandedAt(BrowserViewController& browser, const URL& landed, const URL& asked)
{
    if (m_host.isClosed())
        return;
    Pane* pane = paneOf(browser);
    // A landing that arrives after the pane was sent elsewhere no longer matches its destination
    // and is dropped.
    if (!pane || pane->destination() != Destination::folder(asked))
        return;
    if (landed != asked) {
        pane->landedAt(landed);
        pane->history.arrived(Destination::folder(landed));
        readFolderEntry(*pane, landed);
        // The title and notice bar follow the active pane, so a landing in another pane needs the
        // headers alone.
        if (pane == m_host.activePane())
            m_host.updateChrome();
        else
            m_host.updateHeaders();
    }
    // Visits and the last location stay those of the user's own disk: never a server's or a
    // container's copy, nor the unpacked copy of an archive opened as a folder.
    if (m_services.copies().contains(landed) || m_services.archiveCache().contains(landed))
        return;
    if (pane->countsVisitOnLanding)
        m_services.visits().record(landed);
    // Cleared once used, so that landing again without a new navigation records no second visit.
    pane->countsVisitOnLanding = false;
    m_services.preferences().setLastLocation(landed);
}

void WindowPaneEvents::browserColumnLocationChanged(BrowserViewController& browser, const URL& folder)
{
    Pane* pane = paneOf(browser);
    if (m_host.isClosed() || !pane || !pane->destination().folderURL())
        return;
    // Paths compare without a trailing slash.
    const auto plain = [](const URL& url) {
        std::string path = url.path();
        if (path.size() > 1 && path.ends_with('/'))
            path.pop_back();
        return path;
    };
    // The strip of a folder the pane has left may still tell where it was: a place outside the
    // folder the pane shows now is not the strip's any more.
    const std::optional<URL>& shown = browser.loading().directory;
    // Until the view has a directory there is nothing to measure the reported place against.
    if (!shown)
        return;
    const std::string root = URL::lexicalPath(plain(*shown));
    const std::string place = URL::lexicalPath(plain(folder));
    // Accepts the shown folder itself and places below it. With "/a/b" shown, "/a/b/c" passes
    // while "/a/bc" and "/a" are ignored.
    if (place != root && !place.starts_with(root == "/" ? root : root + "/"))
        return;
    // Only a real move cancels a pending opening; the same place reported twice leaves it running.
    // Before the first report the pane's own location stands in for the column's. The comparison
    // has to come before columnLocation is overwritten below.
    if (plain(pane->columnLocation.value_or(pane->location())) != plain(folder)) {
        browser.noteNavigationContextChanged();
        pane->opening().cancel();
        if (pane == m_host.activePane())
            m_host.refreshOpeningNotice();
    }
    pane->columnLocation = folder;
    // The path bars show the place at once; the status waits for its folder's record.
    m_host.updateHeaders();
    readFolderEntry(*pane, folder);
}

void WindowPaneEvents::browserSelectionDidChange(BrowserViewController& browser)
{
    const Pane* active = m_host.activePane();
    // The toolbar, status and inspector follow the active pane, so a selection made in another one
    // changes nothing in them.
    if (active && &browser == &active->browser() && !m_host.isClosed())
        m_host.refreshAll();
}

void WindowPaneEvents::browserContentDidChange(BrowserViewController& browser)
{
    if (m_host.isClosed())
        return;
    const Pane* active = m_host.activePane();
    if (active && &browser == &active->browser()) {
        m_host.refreshAll();
    } else if (Pane* pane = paneOf(browser)) {
        // A pane that is not active shows its own status only beside another pane; with fewer than
        // two the texts are cleared.
        if (m_host.panes().size() >= 2)
            pane->host().setStatus(browser.status().text(), browser.status().volumeSpaceDescription());
        else
            pane->host().setStatus(std::nullopt, std::nullopt);
    }
    m_host.updateHeaders();
}

void WindowPaneEvents::browserShowInspector(BrowserViewController& browser)
{
    if (!activateAsking(browser))
        return;
    // Focus goes to the asking view before the inspector opens, and is left alone once the page is
    // gone.
    if (QWidget* focus = browser.modes().focusView(); focus && m_host.page())
        focus->setFocus(Qt::OtherFocusReason);
    m_host.showInspector();
    m_host.refreshAll();
}

void WindowPaneEvents::browserOpeningArchive(BrowserViewController& browser, const std::optional<URL>& archive,
                                             std::function<void()> stop)
{
    // The notice bar is shared by the panes, so an opening asked for in a background pane does not
    // take it.
    if (m_host.isClosed() || paneOf(browser) != m_host.activePane())
        return;
    m_host.showOpeningArchive(archive, std::move(stop));
}

void WindowPaneEvents::browserReveal(BrowserViewController& browser, const URL& item)
{
    // Passes the pane explicitly and does not activate it first, unlike browserNavigateTo.
    // Revealing "/a/b.txt" opens "/a" with the file to be selected once listed.
    if (Pane* pane = m_host.isClosed() ? nullptr : paneOf(browser))
        m_host.navigate(Destination::folder(item.deletingLastPathComponent().lexicallyStandardized()), pane, item,
                        true, true);
}

void WindowPaneEvents::refreshStatus()
{
    m_host.refreshStatus();
}

} // namespace vf
