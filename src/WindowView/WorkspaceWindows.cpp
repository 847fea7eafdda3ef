/*
 * Converts between open tabs and a Workspace record, in both directions. Capturing goes through
 * workspace(), which reads each controller's state and then gathers the addresses of the network
 * shares under the folders. Reopening takes two steps: plan() marks the folders that belong to a
 * server's copy and hands the rest to the checks, and openWindows() turns the finished plan into
 * windows, one tab after another. A pane that waits links both directions: it opens at home, keeps
 * its folder in `waiting`, and a later capture still takes in the share it waits for.
 */
#include "WindowView/WorkspaceWindows.h"

#include "Browser/BrowserServices.h"
#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "Platform/URL.h"
#include "Records/ServerConnection.h"
#include "Records/WorkspaceChecks.h"
#include "Records/Workspaces.h"
#include "Remote/RemoteCopyStore.h"
#include "Remote/RemoteServices.h"
#include "Window/SavedDestinations.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowSnapshot.h"
#include "WindowView/WindowWorkspaces.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace vf {

namespace {

// The folder `point` is the path or holds it; "/a/b" does not hold "/a/bc".
bool holds(const QString& point, const QString& path)
{
    if (path == point)
        return true;
    // The slash is added only where it is missing, so the root works as a point too: "/" stays "/"
    // and holds "/a", while "//" would not match it.
    const QString folder = point.endsWith(QLatin1Char('/')) ? point : point + QLatin1Char('/');
    return path.startsWith(folder);
}

// The address a network volume is mounted again from, in the form the reconnection takes; none
// for a volume from elsewhere. gvfs names its WebDAV mounts dav:// and davs://.
std::optional<QUrl> shareAddress(const URL& remount)
{
    QUrl address = remount.toQUrl();
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("dav"))
        address.setScheme(QStringLiteral("http"));
    else if (scheme == QLatin1String("davs"))
        address.setScheme(QStringLiteral("https"));
    // The test runs on the translated scheme, so a dav address passes only if http is among the
    // known schemes. With any other scheme there is no address, and shares() leaves the volume
    // out.
    const QString known = address.scheme().toLower();
    const bool share = std::ranges::any_of(ServerConnection::schemes,
                                           [&known](const char* name) { return known == QLatin1String(name); });
    if (!share)
        return std::nullopt;
    return address;
}

// Where a planned pane opens: a waiting pane at home until its folder can be shown.
URL openingLocation(const WorkspacePlan::Pane& pane)
{
    if (pane.waiting)
        return Places::home();
    // Path text that cannot be turned into bytes also opens at home, so the tab keeps its pane.
    const std::optional<std::string> path = SavedDestinations::pathBytes(pane.path);
    if (!path)
        return Places::home();
    return URL::fileURL(*path, true).lexicallyStandardized();
}

} // namespace

// Shares are looked up for the folders just as the snapshots name them; the swap of lost folders
// for home comes later and only with navigation. Without controllers the record has no tabs and no
// shares.
Workspace WorkspaceWindows::workspace(const QString& name, const std::vector<BrowserWindowController*>& controllers,
                                bool includingNavigation)
{
    Workspace workspace;
    workspace.name = name;
    // The first controller's services answer for the whole list when volumes and the stored record
    // are read, so the controllers are expected to share them.
    BrowserServices* services = controllers.empty() ? nullptr : &controllers.front()->services();
    std::vector<std::vector<qint64>> modes;
    QStringList paths;
    for (const BrowserWindowController* controller : controllers) {
        workspace.tabs.push_back(controller->state().snapshot());
        paths += workspace.tabs.back();
        modes.push_back(controller->state().snapshotModes());
    }

    const std::vector<Place> volumes = services ? services->places().snapshot().volumes : std::vector<Place> {};
    // The sources are asked in order of trust, and emplace() never overwrites: for one mount point
    // the address mounted now wins over that of a waiting pane, which wins over the stored one.
    std::map<QString, QString> found = shares(paths, volumes).value_or(std::map<QString, QString> {});
    for (const BrowserWindowController* controller : controllers) {
        for (auto& [mountPoint, address] : controller->state().waitingShares())
            found.emplace(mountPoint, address);
    }
    // A share that is not mounted at the moment is missing from the volumes. Without this step,
    // saving the workspace again in that state would lose the address it has to be mounted from.
    if (!name.isEmpty() && services) {
        const std::optional<Workspace> stored = services->workspaces().named(name);
        if (stored && stored->shares) {
            for (auto& [mountPoint, address] : unread(*stored->shares, paths, volumes))
                found.emplace(mountPoint, address);
        }
    }
    workspace.modes = std::move(modes);
    workspace.saved = QDateTime::currentDateTimeUtc();
    if (!controllers.empty()) {
        if (const BrowserTabGroup* group = controllers.front()->page().group())
            workspace.size = group->size();
    }
    if (!found.empty())
        workspace.shares = std::move(found);
    if (!includingNavigation)
        return workspace;

    std::vector<std::vector<SavedNavigation>> navigation;
    std::vector<qint64> activePanes;
    for (std::size_t t = 0; t < controllers.size(); ++t) {
        const BrowserWindowController* controller = controllers[t];
        navigation.push_back(controller->state().snapshotNavigation());
        const auto& panes = controller->panes();
        // The active pane is found by identity and stored as its index: the second of two panes
        // gives 1. If it is not in the list, 0 is stored.
        const auto active = std::ranges::find_if(panes, [&](const auto& pane) { return pane.get() == &controller->pane(); });
        activePanes.push_back(active == panes.end() ? 0 : qint64(active - panes.begin()));
        // A folder that would not come back opens at home instead.
        for (std::size_t p = 0; p < panes.size() && qsizetype(p) < workspace.tabs[t].size(); ++p) {
            const Pane& pane = *panes[p];
            // Waiting panes are left out because they were opened at home: their location says
            // nothing about the folder they wait for, and their snapshot entry must stay.
            if (!pane.waiting && !SavedDestinations::capture(Destination::folder(pane.location()), controller->services()))
                workspace.tabs[t][qsizetype(p)] = SavedDestinations::pathText(Places::home().path());
        }
    }
    workspace.navigation = std::move(navigation);
    workspace.activePanes = std::move(activePanes);
    workspace.selectedTab = 0;
    if (!controllers.empty()) {
        const BrowserTabGroup* group = controllers.front()->page().group();
        const QWidget* current = group ? group->currentPage() : nullptr;
        // The index counts within `controllers`, not within the group's pages, so it matches
        // `workspace.tabs` even when the list holds only some of the pages. If the current page is
        // not among them, tab 0 stays selected.
        const auto selected = std::ranges::find_if(controllers, [current](const BrowserWindowController* controller) {
            return controller->window() == current;
        });
        if (selected != controllers.end())
            workspace.selectedTab = qint64(selected - controllers.begin());
    }
    return workspace;
}

std::optional<std::map<QString, QString>> WorkspaceWindows::shares(const QStringList& paths,
                                                                  const std::vector<Place>& volumes)
{
    std::map<QString, QString> found;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const Place* innermost = nullptr;
        QString innermostPoint;
        for (const Place& volume : volumes) {
            const QString point = SavedDestinations::pathText(volume.url.path());
            // The longest mount point wins. With volumes at "/" and "/mnt/nas", the path
            // "/mnt/nas/films" is held by both, and "/mnt/nas" is taken with 8 characters against
            // 1.
            if (holds(point, path) && (!innermost || point.size() > innermostPoint.size())) {
                innermost = &volume;
                innermostPoint = point;
            }
        }
        // Only the innermost volume counts: if it has no remount address, the path adds no share,
        // even when a network volume lies further out.
        if (!innermost || !innermost->remountAddress)
            continue;
        if (const std::optional<QUrl> address = shareAddress(*innermost->remountAddress))
            found[innermostPoint] = ServerConnection::displayString(*address);
    }
    if (found.empty())
        return std::nullopt;
    return found;
}

// Whether a share is mounted is judged by its mount point alone, not by its address. With "/mnt/a"
// and "/mnt/b" remembered, "/mnt/a" mounted and a path "/mnt/b/x", only "/mnt/b" is returned.
std::map<QString, QString> WorkspaceWindows::unread(const std::map<QString, QString>& remembered,
                                                    const QStringList& paths, const std::vector<Place>& volumes)
{
    std::set<QString> mounted;
    for (const Place& volume : volumes)
        mounted.insert(SavedDestinations::pathText(volume.url.path()));
    std::map<QString, QString> needed;
    for (const auto& [mountPoint, address] : remembered) {
        if (mounted.contains(mountPoint))
            continue;
        if (std::ranges::any_of(paths, [&](const QString& path) { return holds(mountPoint, path); }))
            needed.emplace(mountPoint, address);
    }
    return needed;
}

std::vector<BrowserWindowController*> WorkspaceWindows::controllers(QWidget* window)
{
    std::vector<BrowserWindowController*> found;
    const BrowserTabGroup* group = BrowserTabGroup::of(window);
    if (!group)
        return found;
    for (QWidget* page : group->pages()) {
        // Pages without a browser controller are skipped, so an index here can differ from the
        // page's index in the group.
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

// This is a plain function that returns the task of the checks, so the loop over the paths has
// finished on the caller's thread before that task exists.
QCoro::Task<WorkspacePlan> WorkspaceWindows::plan(const Workspace& workspace) const
{
    // Which folders wait for a server is known from the paths alone, here on the main thread.
    std::map<QString, QString> servers;
    const RemoteCopyStore& copies = m_services->remote().copies();
    for (const QStringList& tab : workspace.tabs) {
        for (const QString& path : tab) {
            // A path skipped here only gets no server entry; it still reaches the checks as part
            // of the workspace.
            if (!SavedDestination::validPath(path))
                continue;
            const std::optional<std::string> bytes = SavedDestinations::pathBytes(path);
            if (!bytes)
                continue;
            // The key is the path text exactly as the workspace has it, and a folder shown in
            // several panes is entered once.
            if (const auto copy = copies.server(URL::fileURL(*bytes, true)))
                servers.emplace(path, copy->server.id);
        }
    }
    return checks()->plan(workspace, std::move(servers), m_patience);
}

std::shared_ptr<WorkspaceChecks> WorkspaceWindows::checks() const
{
    if (m_checks)
        return m_checks;
    // The program's workspaces keep the reads in flight, so every plan shares them.
    if (auto* own = dynamic_cast<WindowWorkspaces*>(&m_services->workspaces()))
        return own->checks();
    // Made anew at each call and not kept, so plans made this way share no reads with each other.
    return std::make_shared<WorkspaceChecks>(&SavedDestinations::pathBytes);
}

std::vector<BrowserWindowController*> WorkspaceWindows::openWindows(const WorkspacePlan& plan, const QString& name)
{
    std::vector<BrowserWindowController*> opened;
    const BrowserWindows& windows = m_services->windows();
    if (!windows.open)
        return opened;
    QWidget* previous = nullptr;
    for (const std::vector<WorkspacePlan::Pane>& panes : plan.tabs) {
        if (panes.empty())
            continue;
        std::optional<URL> second;
        if (panes.size() > 1)
            second = openingLocation(panes[1]);
        auto* controller = dynamic_cast<BrowserWindowController*>(
            windows.open(openingLocation(panes[0]), second, previous, *m_services));
        // The cast gives null both when no window was opened and when it is of another class;
        // either way the whole plan is given up.
        if (!controller) {
            // Half a workspace is no workspace: what opened goes again.
            for (BrowserWindowController* made : opened)
                made->close();
            return {};
        }
        std::vector<std::optional<qint64>> modes;
        // A waiting pane shows home for now, and the saved mode was meant for another folder. The
        // empty entry keeps the later modes at their panes' positions.
        for (const WorkspacePlan::Pane& pane : panes)
            modes.push_back(pane.waiting ? std::nullopt : pane.mode);
        controller->state().applyModes(modes);
        // The window may have fewer panes than the plan, so both lengths bound the loop.
        for (std::size_t i = 0; i < panes.size() && i < controller->panes().size(); ++i) {
            if (panes[i].waiting)
                controller->panes()[i]->waiting = panes[i].waiting;
        }
        controller->state().workspaceName = name.isEmpty() ? std::nullopt : std::optional(name);
        controller->state().restoreNavigation(panes);
        previous = controller->window();
        opened.push_back(controller);
    }
    if (!opened.empty()) {
        // The tab is shown only after all have opened. A missing, negative or too large number
        // falls back to the first: with three tabs opened, 2 picks the last and 3 picks the first.
        const bool inRange = plan.selectedTab && *plan.selectedTab >= 0 && std::size_t(*plan.selectedTab) < opened.size();
        opened[inRange ? std::size_t(*plan.selectedTab) : 0]->page().showWindow();
    }
    return opened;
}

} // namespace vf
