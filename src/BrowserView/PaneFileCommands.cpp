/*
 * Turns a pane's file commands into work on its selection or folder, handing each to the server
 * commands, the local file commands or a spawned task. The local commands are built on first use
 * around a Context, which sends their questions back to the same pane. Where a server can be
 * involved, the server side is asked first, and the local path runs only when it does not take the
 * command. The terminal launch goes on after its call has returned, so its coroutine reaches the
 * pane only through a QPointer.
 */
#include "BrowserView/PaneFileCommands.h"

#include "Browser/BrowserListing.h"
#include "Browser/BrowserServices.h"
#include "Browser/LocalFileCommands.h"
#include "Browser/ServerCommands.h"
#include "BrowserView/FileManagerPeer.h"
#include "BrowserView/PaneAlert.h"
#include "BrowserView/PaneListingApply.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneRename.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "BrowserView/PaneServers.h"
#include "BrowserView/WidgetCommandAlerts.h"
#include "Desktop/Terminals.h"
#include "Places/Places.h"
#include "Platform/AlertWindow.h"
#include "Platform/DesktopEntry.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Queue/FileCommands.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(terminalLog, "vellfiles.terminal")

QCoro::Task<void> openTerminal(std::optional<QString> chosen, URL folder,
                               std::function<std::shared_ptr<AlertWindow>()> window)
{
    // The terminal list and the environment are gathered before the first suspension, and the
    // search captures them by value, so it needs nothing from this frame while it runs.
    QStringList known;
    for (const Prefs::Terminal& row : Prefs::terminals())
        known.append(row.bundleID);
    auto finding = [chosen = chosen.value_or(QString()), known, environment = Terminals::Environment::current()] {
        return Terminals::find(chosen, known, environment);
    };
    // The coroutine waits here while its caller goes on, and the pane may be gone when it resumes.
    // The parameters are taken by value for this reason: they live in the coroutine's frame until
    // it ends.
    const std::optional<std::vector<std::string>> command = co_await OwnThread::run(std::move(finding));
    QString problem;
    // The folder is the terminal's working directory, never an argument: its bytes reach chdir()
    // unchanged and no shell reads them.
    if (!command) {
        problem = QCoreApplication::translate("BrowserViewController",
                                              "VellFiles found no terminal to open “%1” in. Install one, or name it in the TERMINAL environment variable.")
                      .arg(folder.displayName());
    } else if (!ApplicationLaunch::start(*command, folder.path())) {
        // A found command must hold at least its program as the first element; the alert names
        // that program, not the whole command line.
        problem = QCoreApplication::translate("BrowserViewController", "The terminal “%1” couldn’t be started.")
                      .arg(URL::fileURL(command->front()).displayName());
    }
    if (problem.isEmpty())
        co_return;
    qCWarning(terminalLog).noquote() << problem;
    // The window is asked for only now, after the wait, so the alert goes to the one the pane has
    // at this moment. It is null once the pane's commands are destroyed; the warning above is
    // logged either way.
    tellOnPaneWindow(window(), problem);
}

} // namespace

// Answers from the pane as it is at each call and stores no state of its own. It holds plain
// references, so the host, the services and the listing must outlive every call made through it.
class PaneFileCommands::Context final : public LocalFileCommandContext {
public:
    Context(PaneFileCommandsHost& host, BrowserServices& services, const BrowserListing& listing)
        : m_host(host), m_services(services), m_listing(listing)
    {
    }

    // Lets a command that had to wait tell whether the pane has navigated since it began.
    std::int64_t navigationRevision() const override { return m_host.navigationRevision(); }
    std::size_t listedRowCount() const override { return m_listing.rows().size(); }
    URL listedURL(std::size_t row) const override { return m_listing.rows().at(row)->entry.url(); }
    std::vector<std::size_t> listedRowsOf(const std::vector<URL>& items) const override
    {
        return m_host.listingApply().listedRowsOf(items);
    }
    std::vector<URL> selectedURLs() const override { return m_host.selectedURLs(); }
    std::optional<URL> targetDirectory() const override { return m_host.targetDirectory(); }
    void setPendingSelection(std::vector<URL> urls) override { m_host.setPendingSelection(std::move(urls)); }
    UndoManager* undoManager() const override { return m_services.undoManager(); }
    std::shared_ptr<AlertWindow> window() override { return m_host.viewAlertWindow(); }
    void refresh() override { m_host.reads().refresh(false); }
    void readItemsAgain(std::vector<URL> items) override { m_host.reads().readItemsAgain(std::move(items)); }
    void renameWhenShown(const URL& url, const URL& folder) override { m_host.rename().renameWhenShown(url, folder); }

private:
    PaneFileCommandsHost& m_host;
    BrowserServices& m_services;
    const BrowserListing& m_listing;
};

PaneFileCommands::PaneFileCommands(PaneFileCommandsHost& host, BrowserServices& services,
                                   const BrowserListing& listing, PaneServers& servers)
    : m_host(host), m_services(services), m_listing(listing), m_servers(servers)
{
}

// Defaulted here because the header only forward-declares LocalFileCommands, and unique_ptr needs
// the complete type to delete it. m_local is declared after m_context and so is destroyed before
// it.
PaneFileCommands::~PaneFileCommands() = default;

LocalFileCommands& PaneFileCommands::local()
{
    if (!m_local) {
        m_context = std::make_shared<Context>(m_host, m_services, m_listing);
        // The conflict sheet's closure holds a reference to the services' icons, not this object,
        // so the services must outlive it.
        m_local = std::make_unique<LocalFileCommands>(m_context, m_services.files(), widgetCommandAlerts(),
                                                      [&icons = m_services.icons()](std::shared_ptr<AlertWindow> window) {
                                                          return conflictSheet(window, icons);
                                                      });
    }
    return *m_local;
}

std::vector<URL> PaneFileCommands::selectedTrashItems() const
{
    // A mixed selection is narrowed, not refused: one trashed and one ordinary file give a list of
    // one.
    std::vector<URL> items;
    for (const URL& url : m_host.selectedURLs()) {
        if (Trash::contains(url))
            items.push_back(url);
    }
    return items;
}

std::shared_ptr<PaneTask> PaneFileCommands::putBack(const std::vector<URL>& items, Trash::RecordReader records)
{
    return local().putBack(items, std::move(records));
}

void PaneFileCommands::putBackSelection()
{
    if (!m_host.isLoadingFolder())
        putBack(selectedTrashItems());
}

void PaneFileCommands::trashSelection()
{
    const std::vector<URL> selection = m_host.selectedURLs();
    // This has to come before the all_of below, which is true for an empty range and would turn an
    // empty selection into Put Back.
    if (selection.empty())
        return;
    // Items all directly in a trash folder mean Put Back.
    // A server has no Trash: its items are deleted for good, after asking.
    if (m_servers.showsServerFolder()) {
        m_servers.commands().remove(selection);
        return;
    }
    // One item outside the Trash is enough to fail this test: with two trashed items and one
    // ordinary file, all three go on to trash().
    if (std::all_of(selection.begin(), selection.end(), [](const URL& url) { return Trash::contains(url); })) {
        putBackSelection();
        return;
    }
    // No task means nothing started, and the pane then keeps the command work it already has.
    if (auto work = local().trash(selection))
        m_host.setCommandWork(std::move(work));
}

void PaneFileCommands::deleteSelectionImmediately()
{
    if (m_host.isLoadingFolder())
        return;
    // On a server this ends in the same remove() call as Move to Trash.
    if (m_servers.showsServerFolder()) {
        m_servers.commands().remove(m_host.selectedURLs());
        return;
    }
    local().deleteImmediately(m_host.selectedURLs());
}

void PaneFileCommands::duplicateSelection()
{
    const std::vector<URL> selection = m_host.selectedURLs();
    if (selection.empty())
        return;
    const std::optional<URL> folder = m_host.shownFolder();
    // While results are shown, shownFolder() still gives the folder beneath them, which does not
    // tell where the results lie. The Trash test therefore counts only when the folder's own
    // listing is shown.
    if (!m_host.showsResults() && folder && Trash::isTrash(*folder))
        return;
    local().duplicate(selection);
}

void PaneFileCommands::newItem(bool folder)
{
    // The columns make it in the active column's folder.
    const std::optional<URL> folderOf = m_host.targetDirectory();
    if (!folderOf)
        return;
    const URL target = *folderOf;
    // The target itself is tested, not the shown folder as in the selection commands, because the
    // active column's folder can be a different one.
    if (m_servers.isServerFolder(target)) {
        if (folder)
            m_servers.commands().newFolder(target);
        else
            m_servers.commands().newFile(target);
        return;
    }
    if (Trash::isTrash(target) || m_services.copies().contains(target))
        return;
    if (auto work = folder ? local().newFolder(target) : local().newFile(target))
        m_host.setCommandWork(std::move(work));
}

void PaneFileCommands::addToSidebar()
{
    std::vector<URL> urls;
    for (const FileEntry& entry : m_host.selectionFacts().entries()) {
        if (entry.isFolder())
            urls.push_back(entry.url());
    }
    // Selected files were skipped above, so two selected files lead here just as an empty
    // selection does. This runs before the read-only filter, so the fallback folder is filtered
    // too, and a selection emptied by that filter does not fall back.
    if (const std::optional<URL> folder = m_host.shownFolder(); urls.empty() && folder)
        urls.push_back(*folder);
    // Nothing inside a read-only copy becomes a favourite.
    std::erase_if(urls, [&](const URL& url) { return m_services.copies().contains(url); });
    spawn(Places::addFavorites(std::move(urls), std::nullopt, m_services.preferences(), m_services.places()),
          "addToSidebar");
}

void PaneFileCommands::showInFileManager()
{
    const std::vector<URL> selection = m_host.selectedURLs();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Without another process behind the service there is nobody to show the item, and the command
    // does nothing.
    if (!FileManagerPeer::isServedByAnotherProcess(bus))
        return;
    // Of several selected items only the first is shown.
    if (!selection.empty())
        FileManagerPeer::showItem(bus, selection.front());
    else if (const std::optional<URL> folder = m_host.shownFolder())
        FileManagerPeer::showFolder(bus, *folder);
}

std::optional<URL> PaneFileCommands::terminalFolder() const
{
    const std::vector<FileEntry> entries = m_host.selectionFacts().entries();
    // One selected file or two selected folders both fail this test and lead to the shown folder,
    // or to none while results are shown.
    if (entries.size() == 1 && entries.front().isDirectory())
        return entries.front().url();
    if (!m_host.showsResults())
        return m_host.shownFolder();
    return std::nullopt;
}

void PaneFileCommands::openInTerminal()
{
    // A server folder opens a shell on the server (or beeps); never a local terminal.
    if (m_servers.commands().openTerminal(terminalFolder()))
        return;
    if (const std::optional<URL> folder = terminalFolder())
        openTerminalIn(*folder);
}

void PaneFileCommands::openTerminalIn(const URL& folder)
{
    // The folder is copied into the coroutine's parameter, so the caller's reference may end as
    // soon as this returns. The window closure checks the QPointer when an alert is due, not now.
    spawn(openTerminal(m_services.preferences().terminal(), folder,
                       [self = QPointer<PaneFileCommands>(this)]() -> std::shared_ptr<AlertWindow> {
                           return self ? self->m_host.viewAlertWindow() : nullptr;
                       }),
          "openInTerminal");
}

} // namespace vf
