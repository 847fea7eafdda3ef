/*
 * Links a pane's selection and folder to the containers behind them. Container commands take URLs
 * from the host, ask the copy store which copy a URL belongs to, and look up that copy's container
 * by id in the container store; stack commands match a folder's name to a Compose project instead.
 * The outcome goes to ContainerControl or StackProjects. Control also runs the other way: a change
 * of the container list reaches containersChanged(), which may reload the pane or move it. Where a
 * command returns a bool, true means it took the request, even if all it did was beep.
 */
#include "BrowserView/PaneContainers.h"

#include "Browser/BrowserServices.h"
#include "Containers/ContainerControl.h"
#include "Containers/ContainerCopies.h"
#include "Containers/ContainerStore.h"
#include "Copies/ContainerCopyStore.h"
#include "Dev/ProjectActions.h"
#include "Dev/ProjectEditors.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Support/OwnThread.h"
#include "Support/RealPath.h"
#include "Support/Sounds.h"
#include "WindowSheets/SheetPresenter.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace vf {

namespace {

// The window is held weakly, since an alert may be presented after it was destroyed; the presenter
// then gets a null window.
ContainerControl::Present presenterOn(QWidget* window)
{
    QPointer<QWidget> shown(window);
    return [shown](Alert alert, std::function<void(int)> response) {
        SheetPresenter::present(alert, shown, std::move(response));
    };
}

// The returned function keeps a reference to the preferences, so they must outlive it, including
// the time it spends inside a suspended openInCopy().
ContainerControl::OpenCommandFile opener(const Prefs& preferences)
{
    return [&preferences](QString name, std::string body) {
        return ProjectActions::openCommandFile(std::move(name), std::move(body), preferences);
    };
}

// Paths compared folded, without a trailing "/".
std::string folded(const URL& url)
{
    // The size check keeps the root "/" from shrinking to an empty path; "/a/b/" becomes "/a/b".
    // Letter case is kept, so paths that differ in case stay different.
    std::string path = url.lexicallyStandardized().path();
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

std::string resolved(std::string path)
{
    return RealPath::of(path);
}

// A shell in the copy's container at the folder's path inside; both ends are resolved, so a
// caches folder reached through a link still maps to the right path.
QCoro::Task<void> openInCopy(URL target, ContainerCopyStore::Copy copy, ContainerEngine engine,
                             QPointer<ContainerStore> store, ContainerControl::OpenCommandFile open)
{
    // The work gets its own strings, so it shares nothing with this coroutine while it runs.
    auto work = [target = target.path(), top = copy.top.path()] {
        return std::pair {resolved(target), resolved(top)};
    };
    const auto [real, realTop] = co_await OwnThread::run(std::move(work));
    const std::optional<std::string> inside =
        ContainerCopies::containerPath(URL::fileURL(real, true), URL::fileURL(realTop, true));
    // Looked up after the wait, not before: meanwhile the store may have been destroyed or the
    // container may have left the list. Both end in a beep.
    const std::optional<ContainerInfo> container = store ? store->container(copy.source.id) : std::nullopt;
    if (!container) {
        Sounds::beep();
        co_return;
    }
    // A folder with no matching path inside the container opens the shell at the container's root.
    ContainerControl::openTerminalOrBeep(*container, inside.value_or("/"), std::move(engine), std::move(open));
}

// The stacks in question: the selection, else the folder.
std::vector<URL> stackCandidates(const PaneContainersHost& host)
{
    std::vector<URL> candidates = host.selectedURLs();
    if (candidates.empty()) {
        if (const std::optional<URL> target = host.targetDirectory())
            candidates.push_back(*target);
    }
    return candidates;
}

} // namespace

PaneContainers::PaneContainers(PaneContainersHost& host, BrowserServices& services)
    : m_host(host)
    , m_services(services)
{
    ContainerStore* store = &m_services.containerStore();
    m_services.notifications().observe(
        QString::fromLatin1(ContainerStore::containersChanged), this, [this](const Notification&) { containersChanged(); },
        store);
}

std::vector<ContainerInfo> PaneContainers::selectedContainers() const
{
    const ContainerCopyStore& copies = m_services.copies().containerCopies();
    const ContainerStore& store = m_services.containerStore();
    std::vector<ContainerInfo> found;
    for (const URL& url : m_host.selectedURLs()) {
        const std::optional<ContainerCopyStore::Copy> copy = copies.copy(url);
        // A copy is also found for items deep inside it, so the paths are compared: with a top
        // folder "/c/web", selecting "/c/web" counts and selecting "/c/web/etc" does not.
        if (!copy || folded(copy->top) != folded(url))
            continue;
        // A copy whose container is no longer listed is left out, so the result can be shorter
        // than the selection, or empty.
        if (std::optional<ContainerInfo> container = store.container(copy->source.id))
            found.push_back(std::move(*container));
    }
    return found;
}

std::vector<ContainerAction> PaneContainers::selectedActions() const
{
    return ContainerControl::actions(selectedContainers());
}

void PaneContainers::containerAction(const QString& word)
{
    // The vf:: is needed: inside the class the plain name finds this method, not the function that
    // parses the word.
    const std::optional<ContainerAction> action = vf::containerAction(word);
    if (!action)
        return;
    // The selection is read at this moment, so the action applies to what is selected now, not to
    // what was selected when the menu item was validated.
    ContainerControl::run(*action, selectedContainers(), presenterOn(m_host.viewWindow()), m_services.containerStore());
}

bool PaneContainers::openTerminalInContainer()
{
    ContainerStore& store = m_services.containerStore();
    const ContainerCopyStore& copies = m_services.copies().containerCopies();
    // Without an engine no shell can be started, and control falls through to the check of the
    // shown folder below.
    if (const std::optional<ContainerEngine> engine = store.engine()) {
        // Selected top folders win over the folder, and with several selected the first one gets
        // the shell.
        if (const std::vector<ContainerInfo> selected = selectedContainers(); !selected.empty()) {
            ContainerControl::openTerminalOrBeep(selected.front(), "/", *engine, opener(m_services.preferences()));
            return true;
        }
        std::optional<URL> target;
        // One selected folder is the place to open; a file, several items or no selection fall
        // back to the pane's target folder.
        const std::vector<FileEntry> entries = m_host.selectedFileEntries();
        if (entries.size() == 1 && entries.front().isFolder())
            target = entries.front().url();
        else
            target = m_host.targetDirectory();
        if (target) {
            if (std::optional<ContainerCopyStore::Copy> copy = copies.copy(*target)) {
                // The coroutine finishes later, so true here means the request was taken. If the
                // container turns out to be gone, openInCopy() beeps by itself.
                spawn(openInCopy(*target, std::move(*copy), *engine, QPointer<ContainerStore>(&store),
                                 opener(m_services.preferences())),
                      "PaneContainers.openTerminal");
                return true;
            }
        }
    }
    // Inside a copy the request is still claimed, with a beep. False hands it back to the caller
    // as an ordinary folder.
    const std::optional<URL> folder = m_host.shownFolder();
    if (folder && copies.contains(*folder)) {
        Sounds::beep();
        return true;
    }
    return false;
}

// Three answers: none when no container is concerned, false when one is but no shell can be opened
// in it, true when it runs. As in openTerminalInContainer(), the first selected container decides.
std::optional<bool> PaneContainers::canOpenTerminalInContainer() const
{
    if (const std::vector<ContainerInfo> selected = selectedContainers(); !selected.empty())
        return selected.front().isRunning();
    const std::optional<URL> folder = m_host.shownFolder();
    if (!folder)
        return std::nullopt;
    const ContainerCopyStore& copies = m_services.copies().containerCopies();
    if (!copies.contains(*folder))
        return std::nullopt;
    // A folder can lie within the copies without belonging to one container's copy; the answer is
    // then false, not none.
    const std::optional<ContainerCopyStore::Copy> copy = copies.copy(*folder);
    if (!copy)
        return false;
    const std::optional<ContainerInfo> container = m_services.containerStore().container(copy->source.id);
    return container && container->isRunning();
}

void PaneContainers::containersChanged()
{
    const std::optional<URL> folder = m_host.shownFolder();
    if (!folder)
        return;
    const ContainerCopyStore& copies = m_services.copies().containerCopies();
    // These folders stand for a set of containers, so a changed list means changed contents.
    if (copies.engineFolder(*folder) || copies.isStack(*folder)) {
        m_host.reloadFolder();
        return;
    }
    const ContainerStore& store = m_services.containerStore();
    // With no engine the list can't tell whether a container was replaced, so the pane stays where
    // it is.
    if (!store.engine())
        return;
    const std::optional<ContainerCopyStore::Copy> copy = copies.copy(*folder);
    // The id decides: while it is still listed, the shown copy remains valid.
    if (!copy || store.container(copy->source.id))
        return;
    const std::vector<ContainerInfo>& listed = store.containers();
    // A recreated container has a new id under the old name. If the pane shows "web" with id 1 and
    // the list now has "web" with id 2, the pane goes up to the folder that holds the copy. If the
    // name is gone too, it stays.
    const bool recreated = std::any_of(listed.begin(), listed.end(),
                                       [&copy](const ContainerInfo& container) { return container.name == copy->source.name; });
    // The parent of the top folder: the engine folder, or the Compose project's folder.
    if (recreated)
        m_host.navigateContainerFolder(copy->top.deletingLastPathComponent());
}

bool PaneContainers::isStackContext() const
{
    const ContainerCopyStore& copies = m_services.copies().containerCopies();
    const std::vector<URL> selected = m_host.selectedURLs();
    // Checked first because all_of is true for an empty range, which would make a pane without a
    // selection count as a stack.
    if (!selected.empty())
        return std::all_of(selected.begin(), selected.end(), [&copies](const URL& url) { return copies.isStack(url); });
    const std::optional<URL> target = m_host.targetDirectory();
    return target && copies.isStack(*target);
}

std::vector<URL> PaneContainers::stackProjectDirectories() const
{
    return stackProjectDirectories(stackCandidates(m_host), m_services.copies().containerCopies(),
                                   m_services.containerStore().containers());
}

std::vector<URL> PaneContainers::stackProjectDirectories(const std::vector<URL>& candidates, const ContainerCopyStore& copies,
                                                         const std::vector<ContainerInfo>& containers)
{
    std::vector<URL> folders;
    for (const URL& candidate : candidates) {
        if (!copies.isStack(candidate))
            continue;
        const QString name = QString::fromStdString(candidate.lastPathComponent());
        // Containers of the project without an absolute working folder are passed over, so a later
        // one can supply it. For the folder "shop", a container of "Shop" without a folder
        // followed by one with "/srv/shop" gives "/srv/shop".
        const auto member = std::find_if(containers.begin(), containers.end(), [&name](const ContainerInfo& container) {
            return container.compose && container.compose->project.compare(name, Qt::CaseInsensitive) == 0
                && container.compose->workingDirectory && container.compose->workingDirectory->startsWith(u'/');
        });
        // A stack without a match adds nothing, so results can't be paired with candidates by
        // index.
        if (member != containers.end())
            folders.push_back(URL::fileURL(*member->compose->workingDirectory, true));
    }
    return folders;
}

bool PaneContainers::openStackInTerminal(std::function<void(std::vector<URL>)> open)
{
    if (!isStackContext())
        return false;
    std::vector<URL> folders = stackProjectDirectories();
    if (folders.empty()) {
        Sounds::beep();
        return true;
    }
    StackProjects::open(std::move(folders), std::move(open));
    return true;
}

void PaneContainers::openStackWithApplication(const QVariant& application)
{
    // The type must match exactly, since value<URL>() on another type would yield a default URL
    // rather than fail.
    if (application.metaType() != QMetaType::fromType<URL>())
        return;
    // The application is copied into the function, which therefore doesn't depend on the menu
    // item's data.
    StackProjects::open(stackProjectDirectories(), [app = application.value<URL>()](std::vector<URL> folders) {
        // One folder at a time: an editor opens one project per window.
        bool failed = false;
        // The open call stands left of the ||, so an earlier failure doesn't stop the remaining
        // folders from being tried. Several failures give one beep.
        for (const URL& folder : folders)
            failed = !ProjectEditors::open(folder, app) || failed;
        if (failed)
            Sounds::beep();
    });
}

} // namespace vf
