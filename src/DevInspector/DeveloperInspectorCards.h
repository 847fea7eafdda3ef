#pragma once

#include "DevInspector/ContainerInspectorView.h"
#include "DevInspector/ProjectInspectorView.h"
#include "Inspector/InspectorDeveloperCards.h"

#include <functional>

namespace vf {

class ComposeInspectorView;
class ContainerCopyStore;
class ContainerStore;
class GitStatusStore;

// The developer cards the application gives every inspector, and their project lookups over
// the git status store. Main thread.
class DeveloperInspectorCards final : public InspectorDeveloperCards {
    Q_OBJECT
public:
    // By default projects are found on disk with the store's git facts; the project card acts
    // through `project`.
    using Loader = std::function<QCoro::Task<std::optional<ProjectInfo>>(URL folder, ProjectUpdate onUpdate)>;
    // What the container cards read; without a store and copies they have nothing to show.
    struct Containers {
        const ContainerCopyStore* copies = nullptr;
        ContainerStore* store = nullptr;
        ContainerInspectorView::Actions actions {};
    };
    DeveloperInspectorCards(GitStatusStore& git, ProjectInspectorView::Services project, Loader loader = {},
                            QObject* parent = nullptr);
    DeveloperInspectorCards(GitStatusStore& git, ProjectInspectorView::Services project, Loader loader,
                            QObject* parent, Containers containers);
    ~DeveloperInspectorCards() override;

    QWidget* containerView() const override;
    QWidget* composeView() const override;
    QWidget* projectView() const override;
    ContainerInspectorView* containers() const noexcept { return m_container; }
    ComposeInspectorView* compose() const noexcept { return m_compose; }
    ProjectInspectorView* projectCard() const noexcept { return m_project; }

    void configureContainer(const std::optional<URL>& url) override;
    void configureCompose(const std::optional<URL>& folder) override;
    void configureProject(const std::optional<ProjectInfo>& info) override;
    const std::optional<ProjectInfo>& project() const override;
    QCoro::Task<std::optional<ProjectInfo>> loadProject(URL folder, ProjectUpdate onUpdate) override;
    ProjectInfo withCurrentGit(const ProjectInfo& info) override;

private:
    GitStatusStore& m_git;
    Loader m_loader;
    std::unique_ptr<ContainerCopyStore> m_noCopies;
    std::unique_ptr<ContainerStore> m_noStore;
    // Made here, owned by the inspector's column once it places them.
    ContainerInspectorView* m_container;
    ComposeInspectorView* m_compose;
    ProjectInspectorView* m_project;
};

} // namespace vf
