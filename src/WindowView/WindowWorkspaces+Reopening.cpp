/*
 * Opens a workspace in windows and then fills the panes whose folders could not be reached at
 * first. open() either brings windows that already show the workspace to the front or has
 * opening() make a plan, which openPlanned() turns into windows. Panes still waiting for a share
 * or a server go through connect() to reconnecting(), which mounts, connects, moves the panes and
 * ends in report(). The coroutines hold the object, the controllers and the sheet by QPointer and
 * test them after a wait, since windows can close meanwhile. m_planning stops a second plan for
 * the same name, and m_busy marks controllers whose panes are being settled.
 */
#include "WindowView/WindowWorkspaces.h"

#include "Browser/BrowserServices.h"
#include "Platform/Spawn.h"
#include "Records/WorkspaceChecks.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServices.h"
#include "Window/SavedDestinations.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/SharePasswordDialog.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowSheets/WorkspaceConnectController.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowSnapshot.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace vf {

// A pane noted before a wait, so that it can be found and checked again after it. The folder is a
// copy of what the pane waited for then. The path is the one to look up, which for a share can
// differ from the stored folder.path.
struct WindowWorkspaces::WaitingPane {
    QPointer<BrowserWindowController> controller;
    std::size_t index = 0;
    WaitingFolder folder;
    QString path;
};

namespace {

URL folderOf(const QString& path)
{
    // When pathBytes() has no bytes for the text, its plain UTF-8 form is used, so a URL comes out
    // either way.
    return URL::fileURL(SavedDestinations::pathBytes(path).value_or(path.toStdString()), true);
}

// The window a sheet or a frame of the tab group belongs to: the tab in front.
QWidget* frontOf(QWidget* window)
{
    const BrowserTabGroup* group = BrowserTabGroup::of(window);
    return group && group->currentPage() ? group->currentPage() : window;
}

// Drops controllers that were destroyed or closed. The raw pointers it returns hold only until
// control goes back to the event loop, so code that waits keeps the QPointer list and calls this
// again afterwards.
std::vector<BrowserWindowController*> liveOf(const std::vector<QPointer<BrowserWindowController>>& controllers)
{
    std::vector<BrowserWindowController*> live;
    for (const QPointer<BrowserWindowController>& controller : controllers) {
        if (controller && !controller->isClosed())
            live.push_back(controller);
    }
    return live;
}

// The reverse of liveOf(): turns raw pointers into guarded ones before a coroutine or timer takes
// them.
std::vector<QPointer<BrowserWindowController>> heldOf(const std::vector<BrowserWindowController*>& controllers)
{
    return {controllers.begin(), controllers.end()};
}

// The pane still waits for exactly this folder: nothing moved it meanwhile.
bool stillWaits(const BrowserWindowController& controller, std::size_t index, const WaitingFolder& folder)
{
    // The index is tested against the present number of panes before it is used, because panes can
    // go away during a wait. A pane that waits for something else by now fails the comparison and
    // is left alone.
    return !controller.isClosed() && index < controller.panes().size() && controller.panes()[index]->waiting == folder;
}

} // namespace

bool WindowWorkspaces::isBusy(const BrowserWindowController* controller) const
{
    return std::ranges::any_of(m_busy, [controller](const auto& busy) { return busy && busy.get() == controller; });
}

// Marks the controllers as busy or frees them. Entries whose controller was destroyed are swept
// out on either call, so the list doesn't grow with dead pointers.
void WindowWorkspaces::setBusy(const Controllers& controllers, bool busy)
{
    std::erase_if(m_busy, [&](const QPointer<BrowserWindowController>& held) {
        return !held || (!busy && std::ranges::find(controllers, held) != controllers.end());
    });
    if (!busy)
        return;
    for (const QPointer<BrowserWindowController>& controller : controllers) {
        // Each controller is held once, so a single call with false frees it however often it was
        // marked.
        if (controller && !isBusy(controller))
            m_busy.push_back(controller);
    }
}

RemoteBrowsing WindowWorkspaces::browsing() const
{
    // A browsing function set in reconnection takes precedence over the remote services' own.
    return reconnection.browsing ? reconnection.browsing() : m_services.remote().browsing();
}

// An unnamed workspace skips the search for open windows and the m_planning guard, so it always
// gets windows of its own. For a named one there are four ways on: show a busy window, bring an
// idle one forward, replace the window that asked, or plan new windows.
void WindowWorkspaces::open(const Workspace& workspace, QWidget* from)
{
    QPointer<QWidget> replacing;
    // Kept apart from the pointer, which turns null by itself when the window closes. Without the
    // flag, opening() couldn't tell “replace a window that is gone” from “nothing to replace”.
    bool replace = false;
    if (!workspace.name.isEmpty()) {
        const std::vector<BrowserWindowController*> open = openControllers(workspace.name);
        if (!open.empty() && open.front()->window()) {
            QWidget* window = open.front()->window();
            QWidget* front = frontOf(window);
            const std::vector<BrowserWindowController*> owned = ownedControllers(window);
            // Panes of this window are still being looked at or reconnected. Showing it is enough;
            // going on would start a second reconnection or close the windows under the first.
            if (std::ranges::any_of(owned, [this](const BrowserWindowController* c) { return isBusy(c); })) {
                if (m_services.windows().show)
                    m_services.windows().show(front);
                return;
            }
            const BrowserTabGroup* group = BrowserTabGroup::of(window);
            // With a tab group, a window counts as its own when it is in the same group; without
            // one, only the window itself does. A null from never does, so the open windows then
            // come forward.
            const bool ownGroup = from && (group ? BrowserTabGroup::of(from) == group : from == window);
            if (!ownGroup) {
                bringForward(front, workspace);
                return;
            }
            // Asked from one of its own windows: it opens again in their place.
            replacing = from;
            replace = true;
        }
        // A plan for this name is under way and its windows aren't there to be found yet, so a
        // second request in that time would otherwise open the workspace twice.
        if (m_planning.contains(workspace.name))
            return;
        m_planning.insert(workspace.name);
    }
    spawn(opening(QPointer(this), workspace, replacing, replace), "Workspaces.open");
}

// Takes its arguments by value because it outlives the call to open() that started it. It works
// through self, which may be destroyed while the plan is made.
QCoro::Task<void> WindowWorkspaces::opening(QPointer<WindowWorkspaces> self, Workspace workspace,
                                            QPointer<QWidget> replacing, bool replace)
{
    const WorkspaceWindows windows(self->m_services, self->patience, self->m_checks);
    const WorkspacePlan plan = co_await windows.plan(workspace);
    if (!self)
        co_return;
    // Taken out before any window opens and on every path from here, including a dropped plan. A
    // name left in the set would make open() ignore that workspace from then on.
    if (!workspace.name.isEmpty())
        self->m_planning.remove(workspace.name);
    if (!replace) {
        self->openPlanned(plan, workspace, nullptr);
        co_return;
    }
    // The window to replace closed while the plan was made: the plan is dropped.
    if (replacing && !self->ownedControllers(replacing).empty())
        self->openPlanned(plan, workspace, replacing);
}

// Turns a finished plan into windows. With a window to replace, the order matters: note the old
// controllers and frame, open the new windows, take the name off the old ones, and close those
// last.
void WindowWorkspaces::openPlanned(const WorkspacePlan& plan, const Workspace& workspace, QWidget* replacing)
{
    // No folder is left to show, so nothing opens and a window to be replaced stays as it is.
    // Button 1 leads to confirmDelete(), which asks once more before anything is deleted.
    if (plan.tabs.empty()) {
        const Alert alert {tr("None of the folders in “%1” are there anymore").arg(workspace.name), list(plan.missing),
                           {tr("OK"), tr("Delete Workspace")}, 0};
        SheetPresenter::runModal(alert, nullptr, [self = QPointer(this), name = workspace.name](int button) {
            if (self && button == 1)
                self->confirmDelete(name, nullptr);
        });
        return;
    }
    std::vector<BrowserWindowController*> old;
    std::optional<QRect> frame;
    if (replacing) {
        // Collected before the new windows open, so the list holds just the controllers that are
        // to close.
        old = ownedControllers(replacing);
        if (QWidget* top = SheetPresenter::windowOf(frontOf(replacing)))
            frame = top->geometry();
    }
    const std::vector<BrowserWindowController*> opened =
        WorkspaceWindows(m_services, patience, m_checks).openWindows(plan, workspace.name);
    // Returning here leaves the old windows open and still carrying the workspace's name.
    if (opened.empty())
        return;
    // The old controllers live on until the timer below fires. Without the name, openControllers()
    // finds only the new ones in the meantime.
    for (BrowserWindowController* controller : old)
        controller->state().workspaceName.reset();
    QWidget* first = opened.front()->window();
    if (!frame && workspace.size) {
        // Opened beside other windows: the saved size, as much of it as the screen holds.
        if (QWidget* top = SheetPresenter::windowOf(first)) {
            // Width and height are limited separately: a saved 2400 × 900 on a screen with 1920 ×
            // 1040 available becomes 1920 × 900.
            QSize size = *workspace.size;
            if (const QScreen* screen = top->screen())
                size = size.boundedTo(screen->availableGeometry().size());
            top->resize(size);
        }
    }
    if (frame) {
        if (QWidget* top = SheetPresenter::windowOf(first)) {
            // Wayland lets no program place its windows: the size is all that comes back there.
            if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
                top->resize(frame->size());
            else
                top->setGeometry(*frame);
        }
    }
    if (m_services.windows().show)
        m_services.windows().show(first);
    // The old windows close on a later turn of the event loop, once the call that asked for this,
    // perhaps from one of them, has returned. They are held by QPointer, so one that closed by
    // itself before then is skipped.
    QTimer::singleShot(0, this, [old = heldOf(old)] {
        for (BrowserWindowController* controller : liveOf(old))
            controller->close();
    });
    connect(opened, workspace, plan.missing, plan.offline);
}

// Shows windows that already hold the workspace instead of opening it again, then gives their
// waiting panes another chance without replacing anything.
void WindowWorkspaces::bringForward(QWidget* window, const Workspace& workspace)
{
    if (m_services.windows().show)
        m_services.windows().show(window);
    const Controllers held = heldOf(ownedControllers(window));
    // Panes that wait for a server or a disk are looked at again; those that wait for a share
    // are left to the reconnection.
    std::vector<WaitingPane> panes;
    for (BrowserWindowController* controller : liveOf(held)) {
        for (std::size_t i = 0; i < controller->panes().size(); ++i) {
            const std::optional<WaitingFolder>& waiting = controller->panes()[i]->waiting;
            if (waiting && !waiting->mountPoint)
                panes.push_back({controller, i, *waiting, waiting->path});
        }
    }
    // Set before the coroutine starts, so that another open() arriving during the look only shows
    // the window.
    setBusy(held, true);
    spawn(lookingAgain(QPointer(this), held, std::move(panes), workspace), "Workspaces.bringForward");
}

// Looks up the paths of the waiting panes and moves those whose folder is there now. It goes on to
// connect() only if a pane still waits for a share or a server; one that waits for just a disk
// keeps waiting without a sheet.
QCoro::Task<void> WindowWorkspaces::lookingAgain(QPointer<WindowWorkspaces> self, Controllers held,
                                                 std::vector<WaitingPane> panes, Workspace workspace)
{
    // A set, so two panes waiting for the same path cause one lookup; settle() then handles both
    // from the one answer.
    std::set<QString> paths;
    for (const WaitingPane& pane : panes)
        paths.insert(pane.path);
    // The reference to panes is good because the vector lives in this coroutine's frame for the
    // whole wait. The folders settle() returns as gone are ignored here: those panes simply go on
    // waiting.
    auto arrived = [&panes](const QString& path, std::optional<bool> there) { settle(panes, path, there); };
    // The coroutine's own share of the checks keeps them alive if the object is destroyed during
    // the wait.
    const std::shared_ptr<WorkspaceChecks> checks = self->m_checks;
    co_await checks->answers(std::move(paths), {}, {}, arrived, self->patience);
    if (!self)
        co_return;
    // Freed before connect(), which marks the controllers again itself if there is something to
    // reconnect.
    self->setBusy(held, false);
    const std::vector<BrowserWindowController*> live = liveOf(held);
    const bool waits = std::ranges::any_of(live, [](const BrowserWindowController* controller) {
        if (!controller->state().waitingShares().empty())
            return true;
        return std::ranges::any_of(controller->panes(), [](const auto& pane) { return pane->waiting && pane->waiting->server; });
    });
    // Missing and offline folders are passed as empty lists, since no new plan was made that could
    // have found them.
    if (waits)
        self->connect(live, workspace, {}, {});
}

// Gathers what the panes wait for, each thing once. For a mount point met twice the first address
// stays, as emplace() doesn't overwrite; servers keep the order in which the panes name them.
WindowWorkspaces::Awaited WindowWorkspaces::awaited(const std::vector<BrowserWindowController*>& controllers)
{
    Awaited awaited;
    for (const BrowserWindowController* controller : controllers) {
        for (auto& [mountPoint, address] : controller->state().waitingShares())
            awaited.shares.emplace(mountPoint, address);
        for (const auto& pane : controller->panes()) {
            if (pane->waiting && pane->waiting->server
                && std::ranges::find(awaited.servers, *pane->waiting->server) == awaited.servers.end())
                awaited.servers.push_back(*pane->waiting->server);
        }
    }
    return awaited;
}

void WindowWorkspaces::connect(const std::vector<BrowserWindowController*>& controllers, const Workspace& workspace,
                               const QStringList& missing, const QStringList& offline)
{
    Awaited waits = awaited(controllers);
    QWidget* window = controllers.empty() ? nullptr : frontOf(controllers.front()->window());
    // With nothing to reconnect, or no window to carry the sheet, the plan's findings are reported
    // at once.
    if ((waits.shares.empty() && waits.servers.empty()) || !window) {
        report(missing, offline, {}, workspace, heldOf(controllers));
        return;
    }
    auto* sheet = new WorkspaceConnectController;
    SheetPresenter::presentDialog(sheet, window, Qt::WindowModal);
    const Controllers held = heldOf(controllers);
    setBusy(held, true);
    spawn(reconnecting(QPointer(this), held, workspace, missing, offline, std::move(waits), sheet),
          "Workspaces.connect");
}

// Runs the reconnection in a fixed order: shares are mounted, servers connected, the sheet closed,
// then panes moved and leftovers reported. Servers come after shares, so the one sheet shows a
// single connection at a time.
QCoro::Task<void> WindowWorkspaces::reconnecting(QPointer<WindowWorkspaces> self, Controllers controllers,
                                                 Workspace workspace, QStringList missing, QStringList offline,
                                                 Awaited awaited, QPointer<WorkspaceConnectController> sheet)
{
    const Reconnection reconnection = self->reconnection;
    const RemoteBrowsing browsing = self->browsing();
    Mounted mounted = co_await mountShares(reconnection, std::move(awaited.shares), sheet);
    if (!self)
        co_return;
    const Connected connected = co_await connectServers(self, std::move(awaited.servers), browsing, sheet);
    if (!self)
        co_return;
    // A sheet gone with its window counts as cancelled.
    const bool cancelled = !sheet || sheet->isCancelled();
    if (sheet) {
        sheet->done(QDialog::Accepted);
        sheet->deleteLater();
    }
    const QStringList serverProblems = co_await showServerFolders(self, controllers, connected.connected, browsing);
    if (!self)
        co_return;
    // The problems are copied out before mounted is moved into the next call.
    QStringList problems = mounted.problems + connected.problems + serverProblems;
    const QStringList gone = co_await showShareFolders(self, controllers, std::move(mounted));
    if (!self)
        co_return;
    // Cancelling silences the connection problems only. Folders found missing or offline are still
    // reported, and panes whose share or server did connect have been moved by now.
    self->report(missing + gone, offline, cancelled ? QStringList() : problems, workspace, controllers);
    self->setBusy(controllers, false);
}

// Mounts the shares one after another. The result maps each stored mount point to the path where
// the share is now, and mountedNow names those this call mounted itself. Cancelling ends the loop
// but keeps what was mounted before.
QCoro::Task<WindowWorkspaces::Mounted> WindowWorkspaces::mountShares(Reconnection reconnection,
                                                                     std::map<QString, QString> shares,
                                                                     QPointer<WorkspaceConnectController> sheet)
{
    Mounted result;
    // The map is ordered by mount point already.
    for (const auto& [mountPoint, address] : shares) {
        if (!sheet || sheet->isCancelled())
            break;
        const std::expected<QUrl, ServerConnection::Problem> url = ServerConnection::url(address);
        if (!url) {
            // An address that can't be parsed has no display form, so it is listed as stored.
            result.problems.push_back(address);
            continue;
        }
        const QString shown = ServerConnection::displayString(*url);
        sheet->label()->setText(tr("Connecting to %1…", "A server address follows").arg(shown));
        // A share that is mounted already is used as it is, with no mount request and so no login
        // question.
        const std::optional<URL> already = co_await reconnection.mounted(*url);
        if (already) {
            result.mounted[mountPoint] = SavedDestinations::pathText(already->path());
            continue;
        }
        // The sheet can be cancelled or closed while the lookup above is awaited, so it is tested
        // again before a mount starts.
        if (!sheet || sheet->isCancelled())
            break;
        // The platform asks for a login on the sheet when the share wants one.
        auto askLogin = [sheet](ServerConnection::LoginQuestion question,
                                std::function<void(std::optional<ServerConnection::Login>)> reply) {
            // The question must be answered even without a sheet to ask on: an empty reply stands
            // for no login.
            if (!sheet) {
                reply(std::nullopt);
                return;
            }
            auto* dialog = new SharePasswordDialog(question, std::move(reply), sheet);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowModality(Qt::WindowModal);
            dialog->open();
        };
        auto request = std::make_shared<ServerConnection::Request>(std::move(askLogin));
        // The request is shared with the cancel handler, so cancelling the sheet reaches the mount
        // that is running. The handler is taken off after the wait, or a later cancel would go to
        // a finished request.
        sheet->onCancel = [request] { request->cancel(); };
        const std::optional<ServerConnection::Outcome> outcome = co_await reconnection.mount(*url, request);
        if (sheet)
            sheet->onCancel = nullptr;
        // Two layers: an empty optional adds no problem line, while an outcome holding an error is
        // listed with its message.
        if (!outcome)
            continue;
        if (!*outcome) {
            result.problems.push_back(tr("%1: %2", "A server address, then why it didn't connect")
                                          .arg(shown, outcome->error().message));
            continue;
        }
        MountLookup::sharesMounted((*outcome)->path());
        result.mounted[mountPoint] = SavedDestinations::pathText((*outcome)->path());
        result.mountedNow.insert(mountPoint);
    }
    co_return result;
}

// Connects the servers in turn. An id enters the connected set only after its wait ends without an
// exception, so showServerFolders() leaves the panes of a failed server waiting.
QCoro::Task<WindowWorkspaces::Connected> WindowWorkspaces::connectServers(QPointer<WindowWorkspaces> self,
                                                                          std::vector<QString> servers,
                                                                          RemoteBrowsing browsing,
                                                                          QPointer<WorkspaceConnectController> sheet)
{
    Connected result;
    for (const QString& id : servers) {
        if (!self || !sheet || sheet->isCancelled())
            break;
        // A server no longer saved is left waiting without a word.
        const std::optional<RemoteServer> server = self->m_services.remote().server(id);
        if (!server)
            continue;
        sheet->label()->setText(tr("Connecting to %1…", "A server address follows").arg(server->name));
        try {
            co_await sheet->connect(*server, browsing);
            result.connected.insert(id);
        } catch (...) {
            // Cancelling can end the wait with an exception too, and that is not listed as a
            // problem.
            if (sheet && !sheet->isCancelled()) {
                result.problems.push_back(tr("%1: %2", "A server's name, then why it didn't connect")
                                              .arg(server->name, RemoteFiles::message(std::current_exception())));
            }
        }
    }
    co_return result;
}

// Moves each pane whose server connected to its folder, once reveal says the folder is there. A
// folder that isn't becomes a problem line and its pane goes on waiting.
QCoro::Task<QStringList> WindowWorkspaces::showServerFolders(QPointer<WindowWorkspaces> self, Controllers controllers,
                                                             std::set<QString> connected, RemoteBrowsing browsing)
{
    QStringList problems;
    for (const QPointer<BrowserWindowController>& controller : controllers) {
        if (!controller || controller->isClosed())
            continue;
        // The controller is part of the loop's condition because it may be destroyed during the
        // wait inside the loop.
        for (std::size_t i = 0; controller && i < controller->panes().size(); ++i) {
            // A copy, not a reference: the pane may change during the wait, and stillWaits() needs
            // the earlier value to compare with.
            const std::optional<WaitingFolder> waiting = controller->panes()[i]->waiting;
            if (!waiting || !waiting->server || !connected.contains(*waiting->server))
                continue;
            const URL folder = folderOf(waiting->path);
            const bool there = browsing.reveal ? co_await browsing.reveal(folder) : false;
            if (!self)
                co_return problems;
            if (!controller || !stillWaits(*controller, i, *waiting))
                continue;
            if (there) {
                controller->state().navigatePane(qsizetype(i), folder, waiting->mode);
                continue;
            }
            const std::optional<RemoteServer> server = self->m_services.remote().server(*waiting->server);
            problems.push_back(tr("%1: “%2” isn’t there.", "A server's name, then a folder that wasn't found on it")
                                   .arg(server ? server->name : QString(),
                                        SavedDestinations::pathText(folder.lastPathComponent())));
        }
    }
    co_return problems;
}

// Checks the folders of panes whose share is mounted now, moves the panes that can go there and
// returns the stored paths of those that are gone. Panes whose share didn't mount are passed over
// and go on waiting.
QCoro::Task<QStringList> WindowWorkspaces::showShareFolders(QPointer<WindowWorkspaces> self, Controllers controllers,
                                                            Mounted mounted)
{
    std::vector<WaitingPane> panes;
    std::set<QString> paths;
    std::set<QString> fresh;
    for (BrowserWindowController* controller : liveOf(controllers)) {
        for (std::size_t i = 0; i < controller->panes().size(); ++i) {
            const std::optional<WaitingFolder>& waiting = controller->panes()[i]->waiting;
            if (!waiting || !waiting->mountPoint)
                continue;
            const auto now = mounted.mounted.find(*waiting->mountPoint);
            if (now == mounted.mounted.end())
                continue;
            // A share can come up at another place than the stored mount point, so the path to
            // look up is worked out from the stored path and both mount points.
            WaitingPane pane {controller, i, *waiting, WorkspacePlan::path(waiting->path, now->first, now->second)};
            paths.insert(pane.path);
            // A share mounted just now may have a read from before it was mounted still in flight.
            if (mounted.mountedNow.contains(now->first))
                fresh.insert(pane.path);
            panes.push_back(std::move(pane));
        }
    }
    QStringList gone;
    auto arrived = [&panes, &gone](const QString& path, std::optional<bool> there) {
        // The stored path, so that removing it from the workspace finds it.
        for (const WaitingPane& pane : settle(panes, path, there))
            gone.push_back(pane.folder.path);
    };
    const std::shared_ptr<WorkspaceChecks> checks = self->m_checks;
    co_await checks->answers(std::move(paths), std::move(fresh), {}, arrived, self->patience);
    co_return gone;
}

// Applies one answer to the panes that asked for this path and returns those whose folder is gone.
// An empty answer changes nothing, so a pane without a clear yes or no goes on waiting.
std::vector<WindowWorkspaces::WaitingPane> WindowWorkspaces::settle(const std::vector<WaitingPane>& panes,
                                                                    const QString& path, std::optional<bool> there)
{
    std::vector<WaitingPane> gone;
    for (const WaitingPane& pane : panes) {
        if (pane.path != path || !there || !pane.controller || !stillWaits(*pane.controller, pane.index, pane.folder))
            continue;
        if (*there)
            pane.controller->state().navigatePane(qsizetype(pane.index), folderOf(pane.path), pane.folder.mode);
        else
            gone.push_back(pane);
    }
    return gone;
}

// Shows one alert for all that went wrong, or none if the three lists are empty or no window is
// left. The headline names the gravest kind, while the text has a section for each: with one
// folder missing and one offline, the headline speaks of the missing one and both are listed.
void WindowWorkspaces::report(const QStringList& missing, const QStringList& offline, const QStringList& problems,
                              const Workspace& workspace, const Controllers& controllers)
{
    if (missing.isEmpty() && offline.isEmpty() && problems.isEmpty())
        return;
    const std::vector<BrowserWindowController*> live = liveOf(controllers);
    QWidget* window = live.empty() ? nullptr : live.front()->window();
    if (!window)
        return;
    const QString& name = workspace.name;
    Alert alert;
    if (!missing.isEmpty())
        alert.message = tr("Some folders in “%1” aren’t there anymore").arg(name);
    else if (!offline.isEmpty())
        alert.message = tr("Some folders in “%1” are on a disk that isn’t connected").arg(name);
    else
        alert.message = tr("Some servers in “%1” didn’t connect").arg(name);
    QStringList sections;
    if (!missing.isEmpty())
        sections.push_back(list(missing));
    if (!offline.isEmpty()) {
        sections.push_back(list(offline) + QLatin1Char('\n')
                           + tr("Those panes show your home folder for now. Connect the disk, then open the "
                                "workspace again."));
    }
    if (!problems.isEmpty())
        sections.push_back(problems.join(QLatin1Char('\n')));
    alert.informativeText = sections.join(QStringLiteral("\n\n"));
    alert.buttons = {tr("OK")};
    // Offered only for missing folders of a workspace that is still stored under this name.
    // Offline folders don't count, as their disk may come back.
    const bool removable = !missing.isEmpty() && !name.isEmpty() && named(name).has_value();
    if (removable)
        alert.buttons.push_back(tr("Remove from Workspace", "Button: take the missing folders out of the saved workspace"));
    alert.cancelButton = 0;
    SheetPresenter::present(alert, frontOf(window),
                            [self = QPointer(this), removable, name, missing, controllers](int button) {
                                if (self && removable && button == 1)
                                    self->removeMissing(name, missing, controllers);
                            });
}

// Takes the missing folders out of the stored workspace and out of the panes that waited for them.
// The workspace is looked up again because it may have been deleted or renamed while the alert was
// up.
void WindowWorkspaces::removeMissing(const QString& name, const QStringList& missing, const Controllers& controllers)
{
    const std::optional<Workspace> found = named(name);
    if (!found)
        return;
    const QSet<QString> gone(missing.begin(), missing.end());
    std::vector<Workspace> kept;
    for (Workspace& stored : all()) {
        if (stored.name != found->name)
            kept.push_back(std::move(stored));
    }
    kept.push_back(found->removing(gone));
    setAll(std::move(kept));
    for (BrowserWindowController* controller : liveOf(controllers)) {
        for (const auto& pane : controller->panes()) {
            if (pane->waiting && gone.contains(pane->waiting->path))
                pane->waiting.reset();
        }
    }
}

} // namespace vf
