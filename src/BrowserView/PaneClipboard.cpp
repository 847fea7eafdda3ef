/*
 * Translates clipboard action names into calls on a clipboard command object, and acts as that
 * object's context. Selection and folders come from the host. The command object calls back
 * through the private overrides, which pass the work on to the pane's file commands, its servers
 * or the shared services.
 */
#include "BrowserView/PaneClipboard.h"

#include "Browser/BrowserServices.h"
#include "Browser/LocalFileCommands.h"
#include "Browser/ServerCommands.h"
#include "BrowserView/PaneFileCommands.h"
#include "BrowserView/PaneServers.h"
#include "Desktop/Clipboard.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteServices.h"
#include "Support/Sounds.h"

namespace vf {

// The command object gets this object twice, as the context it calls and as the QObject whose life
// it watches. It is declared last, so the references its callbacks use are already bound.
PaneClipboard::PaneClipboard(PaneClipboardHost& host, BrowserServices& services, PaneFileCommands& files,
                             PaneServers& servers)
    : m_host(host), m_services(services), m_files(files), m_servers(servers), m_commands(*this, this)
{
}

void PaneClipboard::perform(const QByteArray& action)
{
    const std::optional<URL> target = m_host.targetDirectory();
    if (action == "copy:") {
        m_commands.copy(m_host.selectedURLs());
    } else if (action == "cut:") {
        m_services.clipboard().write(m_host.selectedURLs(), true);
    } else if (action == "paste:" || action == "pasteAndMove:") {
        // Without a target, as while results are shown, a paste does nothing and makes no sound.
        if (target)
            m_commands.paste(*target, action == "pasteAndMove:");
    } else if (action == "copyPath:") {
        std::vector<URL> items = m_host.selectedURLs();
        const std::optional<URL> folder = m_host.shownFolder();
        // With nothing selected, the path of the shown folder is copied instead.
        if (items.empty() && folder)
            items.push_back(*folder);
        if (!items.empty())
            m_commands.copyPaths(items);
    }
}

bool PaneClipboard::hasFiles() const
{
    return m_services.clipboard().hasFiles();
}

Clipboard& PaneClipboard::clipboard()
{
    return m_services.clipboard();
}

const CopyProviders& PaneClipboard::copies()
{
    return m_services.copies();
}

bool PaneClipboard::isInServerCopies(const URL& folder)
{
    return m_services.remote().copies().contains(folder);
}

void PaneClipboard::addFetch(std::shared_ptr<CopyFetchJob> job)
{
    // The job is queued before it starts, so the list already knows it when its first progress
    // arrives.
    m_services.transfers().add(job);
    job->start();
}

void PaneClipboard::transfer(std::vector<URL> items, URL into, bool move)
{
    m_files.local().transfer(items, into, move);
}

void PaneClipboard::copyToServer(std::vector<URL> items, URL into, bool move)
{
    m_servers.commands().copy(items, into, move);
}

void PaneClipboard::beep()
{
    Sounds::beep();
}

} // namespace vf
