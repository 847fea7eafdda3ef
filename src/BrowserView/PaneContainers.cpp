#include "BrowserView/PaneContainers.h"

#include "Browser/BrowserServices.h"
#include "Containers/ContainerControl.h"
#include "Containers/ContainerCopies.h"
#include "Containers/ContainerStore.h"
#include "Copies/ContainerCopyStore.h"
#include "Dev/ProjectActions.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Support/OwnThread.h"
#include "Support/RealPath.h"
#include "Support/Sounds.h"
#include "WindowSheets/SheetPresenter.h"

#include <QPointer>
#include <QWidget>

namespace vf {

namespace {

ContainerControl::Present presenterOn(QWidget* window)
{
    QPointer<QWidget> shown(window);
    return [shown](Alert alert, std::function<void(int)> response) {
        SheetPresenter::present(alert, shown, std::move(response));
    };
}

ContainerControl::OpenCommandFile opener(const Prefs& preferences)
{
    return [&preferences](QString name, std::string body) {
        return ProjectActions::openCommandFile(std::move(name), std::move(body), preferences);
    };
}

// Paths compared folded, without a trailing "/".
std::string folded(const URL& url)
{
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
    auto work = [target = target.path(), top = copy.top.path()] {
        return std::pair {resolved(target), resolved(top)};
    };
    const auto [real, realTop] = co_await OwnThread::run(std::move(work));
    const std::optional<std::string> inside =
        ContainerCopies::containerPath(URL::fileURL(real, true), URL::fileURL(realTop, true));
    const std::optional<ContainerInfo> container = store ? store->container(copy.source.id) : std::nullopt;
    if (!container) {
        Sounds::beep();
        co_return;
    }
    ContainerControl::openTerminalOrBeep(*container, inside.value_or("/"), std::move(engine), std::move(open));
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
        if (!copy || folded(copy->top) != folded(url))
            continue;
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
    const std::optional<ContainerAction> action = vf::containerAction(word);
    if (!action)
        return;
    ContainerControl::run(*action, selectedContainers(), presenterOn(m_host.viewWindow()), m_services.containerStore());
}

bool PaneContainers::openTerminalInContainer()
{
    ContainerStore& store = m_services.containerStore();
    const ContainerCopyStore& copies = m_services.copies().containerCopies();
    if (const std::optional<ContainerEngine> engine = store.engine()) {
        if (const std::vector<ContainerInfo> selected = selectedContainers(); !selected.empty()) {
            ContainerControl::openTerminalOrBeep(selected.front(), "/", *engine, opener(m_services.preferences()));
            return true;
        }
        std::optional<URL> target;
        const std::vector<FileEntry> entries = m_host.selectedFileEntries();
        if (entries.size() == 1 && entries.front().isFolder())
            target = entries.front().url();
        else
            target = m_host.targetDirectory();
        if (target) {
            if (std::optional<ContainerCopyStore::Copy> copy = copies.copy(*target)) {
                spawn(openInCopy(*target, std::move(*copy), *engine, QPointer<ContainerStore>(&store),
                                 opener(m_services.preferences())),
                      "PaneContainers.openTerminal");
                return true;
            }
        }
    }
    const std::optional<URL> folder = m_host.shownFolder();
    if (folder && copies.contains(*folder)) {
        Sounds::beep();
        return true;
    }
    return false;
}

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
    if (copies.engineFolder(*folder) || copies.isStack(*folder)) {
        m_host.reloadFolder();
        return;
    }
    const ContainerStore& store = m_services.containerStore();
    if (!store.engine())
        return;
    const std::optional<ContainerCopyStore::Copy> copy = copies.copy(*folder);
    if (!copy || store.container(copy->source.id))
        return;
    const std::vector<ContainerInfo>& listed = store.containers();
    const bool recreated = std::any_of(listed.begin(), listed.end(),
                                       [&copy](const ContainerInfo& container) { return container.name == copy->source.name; });
    // The parent of the top folder: the engine folder, or the Compose project's folder.
    if (recreated)
        m_host.navigateContainerFolder(copy->top.deletingLastPathComponent());
}

} // namespace vf
