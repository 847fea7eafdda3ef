/*
 * Creates the container, Compose and project cards' views and stands between them and the
 * inspector. Configure calls go down to the matching view, and clicks come back up through
 * callbacks that this object passes on. Project details are loaded either by a supplied loader or
 * from disk with the Git store.
 */
#include "DevInspector/DeveloperInspectorCards.h"

#include "DevInspector/ComposeInspectorView.h"
#include "DevInspector/ContainerInspectorView.h"
#include "DevInspector/ProjectInspectorView.h"

#include "Containers/ContainerStore.h"
#include "Copies/ContainerCopyStore.h"

#include <QPointer>

namespace vf {

namespace {

// Folder and callback are taken by value to live in the coroutine's frame. The Git store is only
// referenced, so it must outlive the task.
QCoro::Task<std::optional<ProjectInfo>> loadFromDisk(GitStatusStore& git, URL folder,
                                                     InspectorDeveloperCards::ProjectUpdate onUpdate)
{
    co_return co_await ProjectInfo::load(std::move(folder), git, std::move(onUpdate));
}

} // namespace

// Passes an empty Containers, so the views work on empty stores owned by this object.
DeveloperInspectorCards::DeveloperInspectorCards(GitStatusStore& git, ProjectInspectorView::Services project,
                                                 Loader loader, QObject* parent)
    : DeveloperInspectorCards(git, std::move(project), std::move(loader), parent, Containers {})
{
}

// Members are initialised in the order the header declares them, not the order written here. The
// fallback stores must therefore come before the views that refer to them, and m_project last,
// because it moves from project while the other two views still read project.preferences. That
// pointer must not be null.
DeveloperInspectorCards::DeveloperInspectorCards(GitStatusStore& git, ProjectInspectorView::Services project,
                                                 Loader loader, QObject* parent, Containers containers)
    : InspectorDeveloperCards(parent)
    , m_git(git)
    , m_loader(std::move(loader))
    , m_noCopies(containers.copies ? nullptr : std::make_unique<ContainerCopyStore>())
    , m_noStore(containers.store ? nullptr : std::make_unique<ContainerStore>())
    , m_container(new ContainerInspectorView(*project.preferences, containers.copies ? *containers.copies : *m_noCopies,
                                             containers.store ? *containers.store : *m_noStore,
                                             std::move(containers.actions)))
    , m_compose(new ComposeInspectorView(*project.preferences, containers.store ? *containers.store : *m_noStore))
    , m_project(new ProjectInspectorView(std::move(project)))
{
    // The views may outlive this object, so each callback checks the QPointer first. The outer
    // callbacks are looked up at the time of the click and can be set after construction.
    QPointer<DeveloperInspectorCards> self(this);
    m_container->onOpen = [self](const URL& url) {
        if (self && self->onOpenFolder)
            self->onOpenFolder(url);
    };
    m_project->onDidClean = [self](const std::vector<URL>& cleaned) {
        if (self && self->onCleaned)
            self->onCleaned(cleaned);
    };
    m_compose->onOpenContainer = [self](const QString& id) {
        if (self && self->onOpenContainer)
            self->onOpenContainer(id);
    };
}

// Defined here because unique_ptr can delete the two stores only where their types are complete.
DeveloperInspectorCards::~DeveloperInspectorCards() = default;

QWidget* DeveloperInspectorCards::containerView() const
{
    return m_container;
}

QWidget* DeveloperInspectorCards::composeView() const
{
    return m_compose;
}

QWidget* DeveloperInspectorCards::projectView() const
{
    return m_project;
}

void DeveloperInspectorCards::configureContainer(const std::optional<URL>& url)
{
    m_container->configure(url);
}

void DeveloperInspectorCards::configureCompose(const std::optional<URL>& folder)
{
    m_compose->configure(folder);
}

void DeveloperInspectorCards::configureProject(const std::optional<ProjectInfo>& info)
{
    m_project->configure(info);
}

// No copy is kept here; the view holds the only one, so the two cannot drift apart.
const std::optional<ProjectInfo>& DeveloperInspectorCards::project() const
{
    return m_project->info();
}

// A plain function, not a coroutine: it hands back a task made elsewhere, so no coroutine frame of
// its own holds on to this object. A supplied loader replaces the disk lookup entirely.
QCoro::Task<std::optional<ProjectInfo>> DeveloperInspectorCards::loadProject(URL folder, ProjectUpdate onUpdate)
{
    // Nothing of this object is needed once the lookup runs: the inspector may go meanwhile.
    if (m_loader)
        return m_loader(std::move(folder), std::move(onUpdate));
    return loadFromDisk(m_git, std::move(folder), std::move(onUpdate));
}

ProjectInfo DeveloperInspectorCards::withCurrentGit(const ProjectInfo& info)
{
    return info.withCurrentGit(m_git);
}

} // namespace vf
