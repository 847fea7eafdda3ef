#pragma once

#include "Dev/ProjectInfo.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace vf {

// What the inspector needs of the developer cards (the container group, the Compose card and
// the project card), whose views live above it: the application hands it an implementation.
// The inspector places the three views in its column and owns them. Main thread.
class InspectorDeveloperCards : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~InspectorDeveloperCards() override;

    virtual QWidget* containerView() const = 0;
    virtual QWidget* composeView() const = 0;
    virtual QWidget* projectView() const = 0;

    // Each view shows itself when it has something for the item, and hides itself otherwise;
    // the project view is shown and hidden by the inspector.
    virtual void configureContainer(const std::optional<URL>& url) = 0;
    virtual void configureCompose(const std::optional<URL>& folder) = 0;
    virtual void configureProject(const std::optional<ProjectInfo>& info) = 0;
    // The project the project view shows.
    virtual const std::optional<ProjectInfo>& project() const = 0;

    // Looks the folder's project up: none when it is no project or the lookup was given up;
    // `onUpdate` gets the project as known so far while build folders are measured.
    using ProjectUpdate = std::function<void(const ProjectInfo&)>;
    virtual QCoro::Task<std::optional<ProjectInfo>> loadProject(URL folder, ProjectUpdate onUpdate) = 0;
    // The same project with the git facts known now.
    virtual ProjectInfo withCurrentGit(const ProjectInfo& info) = 0;

    // Set by the inspector: a folder or a container's files to open, and build folders that
    // the project card moved to the Trash.
    std::function<void(const URL& url)> onOpenFolder;
    std::function<void(const QString& container)> onOpenContainer;
    std::function<void(const std::vector<URL>& cleaned)> onCleaned;
};

} // namespace vf
