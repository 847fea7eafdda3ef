/*
 * Turns a chosen sidebar target into navigation, and a pane's destination back into a sidebar
 * target. open tries the kinds of target in turn and returns at the first it can show; what is
 * left ends in a sheet worded by notBuiltYet, after sidebarTarget has put the highlight back on
 * the pane's own place.
 */
#include "WindowView/BrowserWindowController.h"

#include "Browser/BrowserServices.h"
#include "Remote/RemoteServices.h"
#include "Sidebar/SidebarViewController.h"
#include "Window/ResultsTitle.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowServers.h"

#include <QFile>

namespace vf {

void BrowserWindowController::open(const SidebarTarget& target)
{
    if (m_isClosed)
        return;
    if (const URL* folder = target.folderURL()) {
        go(Destination::folder(folder->lexicallyStandardized()));
        return;
    }
    if (target.is<SidebarTarget::Recents>()) {
        go(Destination::recents());
        return;
    }
    if (target.is<SidebarTarget::Duplicates>()) {
        go(Destination::duplicates());
        return;
    }
    if (target.is<SidebarTarget::LargeFiles>()) {
        go(Destination::search(QString::fromLatin1(ResultsTitle::largeFilesQuery)));
        return;
    }
    if (const SavedSearch* search = target.savedSearch()) {
        const QString in = search->scopePath.value_or(QString());
        // encodeName turns the QString into the bytes the file system uses. An empty scope path is
        // not passed on: the search then gets nullopt as its scope.
        const URL scope = URL::fileURL(QFile::encodeName(in).toStdString(), true);
        go(Destination::search(search->query, in.isEmpty() ? std::nullopt : std::optional(scope)));
        return;
    }
    if (const QString* serverID = target.serverID()) {
        // An id with no matching server falls through to the sheet below.
        if (const std::optional<RemoteServer> server = m_services.remote().server(*serverID)) {
            m_servers->openServer(*server);
            return;
        }
    }
    // Containers cannot be shown yet: the row says so, and the sidebar goes back to
    // what the pane shows.
    if (m_sidebar)
        m_sidebar->highlight(sidebarTarget(m_pane->destination()));
    SheetPresenter::present(notBuiltYet(target), window(), nullptr);
}

// Destinations other than these three, a search among them, give nullopt.
std::optional<SidebarTarget> BrowserWindowController::sidebarTarget(const Destination& destination)
{
    if (const URL* folder = destination.folderURL())
        return SidebarTarget::folder(*folder);
    if (destination.isRecents())
        return SidebarTarget::recents();
    if (destination.isDuplicates())
        return SidebarTarget::duplicates();
    return std::nullopt;
}

Alert BrowserWindowController::notBuiltYet(const SidebarTarget& target) const
{
    const auto quoted = [](const QString& name) { return tr("“%1”").arg(name); };
    if (target.is<SidebarTarget::Containers>())
        return Alert {tr("%1 can’t be shown yet").arg(quoted(tr("Containers"))),
                      tr("This version of VellFiles doesn’t browse containers yet."), {}};
    // The id stands in for the name until a saved server with that id is found: id s1 saved as
    // Backup gives “Backup”, an unsaved s1 gives “s1”.
    QString server = target.serverID() ? *target.serverID() : QString();
    for (const RemoteServer& saved : m_services.remote().savedServers()) {
        if (target.serverID() && saved.id == *target.serverID())
            server = saved.name;
    }
    return Alert {tr("%1 can’t be opened yet").arg(quoted(server)),
                  tr("This version of VellFiles doesn’t connect to servers yet."), {}};
}

} // namespace vf
