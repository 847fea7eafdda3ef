#pragma once

#include "DevInspector/ProjectInspectorView.h"
#include "Inspector/InspectorDeveloperCards.h"

#include <functional>

namespace vf {

class ComposeInspectorView;
class ContainerInspectorView;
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
    DeveloperInspectorCards(GitStatusStore& git, ContainerStore& containers, ProjectInspectorView::Services project,
                            Loader loader = {}, QObject* parent = nullptr);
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
    // Made here, owned by the inspector's column once it places them.
    ContainerInspectorView* m_container;
    ComposeInspectorView* m_compose;
    ProjectInspectorView* m_project;
};

} // namespace vf
