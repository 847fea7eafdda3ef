#include "WindowView/WorkspaceWindows.h"

#include "Browser/BrowserServices.h"
#include "Places/Places.h"
#include "Platform/URL.h"
#include "Remote/RemoteCopyStore.h"
#include "Remote/RemoteServices.h"
#include "Support/DiskOfPath.h"
#include "Support/OwnThread.h"
#include "Window/SavedDestinations.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowSnapshot.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <sys/stat.h>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(workspacesLog, "vellfiles.workspaces")

// The answers of the folder tests, filled by the testing threads.
struct Answers {
    std::mutex lock;
    std::map<QString, bool> found;
};

bool isFolder(const QString& path)
{
    const std::optional<std::string> bytes = SavedDestinations::pathBytes(path);
    struct stat status {};
    return bytes && ::stat(bytes->c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Tests the paths, one thread per disk so that a disk that hangs holds up only its own paths;
// gives up waiting `patience` after the start.
QCoro::Task<std::map<QString, bool>> testFolders(std::vector<QString> paths, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto answers = std::make_shared<Answers>();
    std::map<std::string, std::vector<QString>> disks;
    for (QString& path : paths)
        disks[DiskOfPath::of(SavedDestinations::pathBytes(path).value_or(std::string()))].push_back(std::move(path));
    std::vector<QCoro::Task<bool>> tests;
    for (auto& [disk, onDisk] : disks) {
        const auto remaining = std::max(std::chrono::nanoseconds::zero(),
                                        std::chrono::nanoseconds(deadline - std::chrono::steady_clock::now()));
        auto work = [answers, onDisk = std::move(onDisk)] {
            for (const QString& path : onDisk) {
                const bool exists = isFolder(path);
                const std::lock_guard guard(answers->lock);
                answers->found.emplace(path, exists);
            }
            return true;
        };
        tests.push_back(OwnThread::run(remaining, false, std::move(work)));
    }
    for (QCoro::Task<bool>& test : tests)
        co_await test;
    const std::lock_guard guard(answers->lock);
    co_return answers->found;
}

QCoro::Task<WorkspacePlan> planned(Workspace workspace, std::map<QString, QString> servers,
                                   std::chrono::milliseconds patience)
{
    std::set<QString> asked;
    for (const QStringList& tab : workspace.tabs) {
        for (qsizetype i = 0; i < tab.size() && i < 2; ++i) {
            const QString& path = tab[i];
            if (!SavedDestination::validPath(path) || servers.contains(path))
                continue;
            asked.insert(path);
            if (const std::optional<QString> place = WorkspacePlan::place(path, workspace))
                asked.insert(*place);
        }
    }
    const std::map<QString, bool> found = co_await testFolders({asked.begin(), asked.end()}, patience);
    const auto answer = [&found](const QString& path) -> std::optional<bool> {
        const auto it = found.find(path);
        return it == found.end() ? std::nullopt : std::optional(it->second);
    };
    const auto server = [&servers](const QString& path) -> std::optional<QString> {
        const auto it = servers.find(path);
        return it == servers.end() ? std::nullopt : std::optional(it->second);
    };
    WorkspacePlan plan(workspace, answer, server);
    if (!plan.missing.isEmpty())
        qCInfo(workspacesLog) << "folders no longer there:" << plan.missing;
    // Nothing mounts shares or removable disks yet: their panes stay waiting.
    if (!plan.offline.isEmpty())
        qCInfo(workspacesLog) << "folders on disks that are not mounted:" << plan.offline;
    co_return plan;
}

// Where a planned pane opens: a waiting pane at home until its folder can be shown.
URL openingLocation(const WorkspacePlan::Pane& pane)
{
    if (pane.waiting)
        return Places::home();
    const std::optional<std::string> path = SavedDestinations::pathBytes(pane.path);
    if (!path)
        return Places::home();
    return URL::fileURL(*path, true).lexicallyStandardized();
}

} // namespace

Workspace WorkspaceWindows::workspace(const QString& name, const std::vector<BrowserWindowController*>& controllers,
                                bool includingNavigation)
{
    Workspace workspace;
    workspace.name = name;
    std::vector<std::vector<qint64>> modes;
    std::map<QString, QString> shares;
    std::vector<std::vector<SavedNavigation>> navigation;
    std::vector<qint64> activePanes;
    for (const BrowserWindowController* controller : controllers) {
        workspace.tabs.push_back(controller->state().snapshot());
        modes.push_back(controller->state().snapshotModes());
        for (auto& [mountPoint, address] : controller->state().waitingShares())
            shares[mountPoint] = address;
        if (includingNavigation)
            navigation.push_back(controller->state().snapshotNavigation());
        const auto& panes = controller->panes();
        const auto active = std::ranges::find_if(panes, [&](const auto& pane) { return pane.get() == &controller->pane(); });
        activePanes.push_back(active == panes.end() ? 0 : qint64(active - panes.begin()));
    }
    workspace.modes = std::move(modes);
    workspace.saved = QDateTime::currentDateTimeUtc();
    if (!shares.empty())
        workspace.shares = std::move(shares);
    if (includingNavigation)
        workspace.navigation = std::move(navigation);
    workspace.activePanes = std::move(activePanes);
    if (!controllers.empty()) {
        if (const BrowserTabGroup* group = controllers.front()->page().group()) {
            const QWidget* current = group->currentPage();
            const auto selected = std::ranges::find_if(controllers, [current](const BrowserWindowController* controller) {
                return controller->window() == current;
            });
            if (selected != controllers.end())
                workspace.selectedTab = qint64(selected - controllers.begin());
        }
    }
    return workspace;
}

std::vector<BrowserWindowController*> WorkspaceWindows::controllers(QWidget* window)
{
    std::vector<BrowserWindowController*> found;
    const BrowserTabGroup* group = BrowserTabGroup::of(window);
    if (!group)
        return found;
    for (QWidget* page : group->pages()) {
        if (BrowserWindowController* controller = BrowserWindowController::of(page))
            found.push_back(controller);
    }
    return found;
}

std::vector<BrowserWindowController*> WorkspaceWindows::ownedControllers(QWidget* window) const
{
    std::vector<BrowserWindowController*> owned = controllers(window);
    std::erase_if(owned, [this](const BrowserWindowController* controller) {
        return controller->isClosed() || &controller->services() != m_services;
    });
    return owned;
}

QCoro::Task<WorkspacePlan> WorkspaceWindows::plan(const Workspace& workspace) const
{
    // Which folders wait for a server is known from the paths alone, here on the main thread.
    std::map<QString, QString> servers;
    const RemoteCopyStore& copies = m_services->remote().copies();
    for (const QStringList& tab : workspace.tabs) {
        for (const QString& path : tab) {
            if (!SavedDestination::validPath(path))
                continue;
            const std::optional<std::string> bytes = SavedDestinations::pathBytes(path);
            if (!bytes)
                continue;
            if (const auto copy = copies.server(URL::fileURL(*bytes, true)))
                servers.emplace(path, copy->server.id);
        }
    }
    return planned(workspace, std::move(servers), m_patience);
}

std::vector<BrowserWindowController*> WorkspaceWindows::openWindows(const WorkspacePlan& plan, const QString& name)
{
    std::vector<BrowserWindowController*> opened;
    const BrowserWindows& windows = m_services->windows();
    if (!windows.open)
        return opened;
    BrowserWindowController* selected = nullptr;
    QWidget* previous = nullptr;
    for (std::size_t t = 0; t < plan.tabs.size(); ++t) {
        const std::vector<WorkspacePlan::Pane>& panes = plan.tabs[t];
        if (panes.empty())
            continue;
        std::optional<URL> second;
        if (panes.size() > 1)
            second = openingLocation(panes[1]);
        auto* controller = dynamic_cast<BrowserWindowController*>(
            windows.open(openingLocation(panes[0]), second, previous, *m_services));
        if (!controller)
            continue;
        for (std::size_t i = 0; i < panes.size() && i < controller->panes().size(); ++i)
            controller->panes()[i]->waiting = panes[i].waiting;
        std::vector<std::optional<qint64>> modes;
        for (const WorkspacePlan::Pane& pane : panes)
            modes.push_back(pane.mode);
        controller->state().applyModes(modes);
        controller->state().restoreNavigation(panes);
        controller->state().workspaceName = name.isEmpty() ? std::nullopt : std::optional(name);
        if (plan.selectedTab && *plan.selectedTab == qint64(t))
            selected = controller;
        previous = controller->window();
        opened.push_back(controller);
    }
    if (selected)
        selected->page().showWindow();
    return opened;
}

} // namespace vf
