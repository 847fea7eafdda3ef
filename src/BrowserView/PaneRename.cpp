#include "BrowserView/PaneRename.h"

#include "Browser/BrowserPendingActions.h"
#include "Browser/BrowserServices.h"
#include "Browser/ServerCommands.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneServers.h"
#include "Files/FileIdentity.h"
#include "Platform/AlertWindow.h"
#include "Platform/LosslessText.h"
#include "Platform/Spawn.h"
#include "PlansView/BatchRenameController.h"
#include "Queue/FileCommands.h"
#include "Support/PathSpelling.h"

#include <QCoreApplication>

namespace vf {

PaneRename::PaneRename(PaneRenameHost& host, PaneRenameEditor& editor, BrowserServices& services,
                       PaneServers& servers, BrowserPendingActions& pending)
    : m_host(host), m_editor(editor), m_services(services), m_servers(servers), m_pending(pending)
{
}

void PaneRename::renameSelection()
{
    std::vector<URL> urls = m_host.selectedURLs();
    if (urls.size() == 1)
        m_editor.beginRename(urls.front());
    else if (urls.size() > 1)
        renameSeveral(std::move(urls));
}

void PaneRename::renameSeveral(std::vector<URL> urls)
{
    // The command's own rule answers for archives, servers and a folder being loaded, also when
    // the Return key asks.
    QWidget* window = m_host.viewWindow();
    if (!window || !m_editor.validatesRename())
        return;
    const std::optional<URL> base = m_host.targetDirectory() ? m_host.targetDirectory() : m_host.shownFolder();
    const URL baseFolder = base ? *base : urls.front().deletingLastPathComponent();
    FileCommands& files = m_services.files();
    auto* sheet = new BatchRenameController(std::move(urls), baseFolder, m_services.undoManager(), files.copies(),
                                            &files.history());
    const std::int64_t revision = m_host.navigationRevision();
    sheet->onApplied = [self = QPointer<PaneRename>(this), revision](std::vector<URL> renamed) {
        if (!self || self->m_host.navigationRevision() != revision || renamed.empty())
            return;
        self->m_pending.selection = std::move(renamed);
        self->m_host.reads().refresh(false);
    };
    sheet->present(window);
}

void PaneRename::renameClicked(const URL& url)
{
    // A click on the name renames only a selection of exactly that one item, when the Rename
    // command is valid now.
    if (m_host.selectedURLs().size() == 1 && m_editor.validatesRename())
        m_editor.beginRename(url);
}

void PaneRename::renameItem(const URL& url, const std::string& name, Confirm confirm)
{
    // The item's identity is taken and compared by the rename operation, off the main thread.
    const std::int64_t revision = m_host.navigationRevision();
    QPointer<PaneRename> self(this);
    confirm(url, name, m_host.alertWindow(), [self, revision, url](const std::string& confirmed) {
        if (!self || self->m_host.navigationRevision() != revision || confirmed == url.lastPathComponent())
            return;
        self->m_host.renameConfirmed(url, confirmed);
        if (self && self->m_carriesOut)
            self->commitRename(url, confirmed, self->m_services.undoManager());
    });
}

void PaneRename::commitRename(const URL& url, const std::string& name, UndoManager* undo)
{
    if (m_servers.isServerFolder(url)) {
        // The name goes as it is, bytes included: the server refuses what it cannot take.
        m_servers.commands().rename(url, losslessText(name));
        return;
    }
    // An item that is gone is not renamed.
    if (name.empty() || name == url.lastPathComponent() || !FileIdentity::read(url.path()))
        return;
    spawn(renameTask(this, m_services.files().rename(url, name, undo), url, m_host.navigationRevision()), "rename");
}

QCoro::Task<void> PaneRename::renameTask(QPointer<PaneRename> self, QCoro::Task<URL> renaming, URL url,
                                         std::int64_t revision)
{
    QString failure;
    try {
        const URL renamed = co_await std::move(renaming);
        // The two names are read again, not the folder.
        if (self && self->m_host.navigationRevision() == revision) {
            self->m_pending.selection = std::vector<URL> {renamed};
            self->m_host.reads().readItemsAgain({url, renamed});
        }
        co_return;
    } catch (const Error& error) {
        failure = error.message();
    }
    if (!self)
        co_return;
    self->m_host.alertWindow()->showSheet(
        Alert {QCoreApplication::translate("BrowserViewController", "The item couldn’t be renamed."), failure, {}},
        [](int) {});
    self->m_host.reads().readItemsAgain({url});
}

void PaneRename::renameWhenShown(const URL& url, const URL& folder)
{
    // In the columns the item may belong to any column's folder: the column renames it once listed.
    if (m_editor.renameInColumnsWhenShown(url, folder))
        return;
    const std::optional<URL> shown = m_host.shownFolder();
    if (m_host.showsResults() || m_host.isLoadingFolder() || !shown)
        return;
    if (PathSpelling::shortSpelling(folder) != PathSpelling::shortSpelling(*shown))
        return;
    m_pending.selection = std::vector<URL> {url};
    m_pending.rename = url;
    m_host.reads().readItemsAgain({url});
}

} // namespace vf
