#pragma once

#include "Records/Workspaces.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class QWidget;

namespace vf {

class BrowserServices;
class BrowserWindowController;
class WorkspaceChecks;

// The program's named workspaces: the store with its windows. A window belongs to a workspace
// while its `workspaceName` says so; saving marks the windows saved from, a rename moves them
// along and a delete lets them go. Main thread only.
class WindowWorkspaces final : public QObject, public Workspaces {
    Q_OBJECT
public:
    explicit WindowWorkspaces(BrowserServices& services);

    using Workspaces::save;
    // Stores the workspace; the open windows among `from` that use these services become its own.
    void save(const Workspace& workspace, const std::vector<BrowserWindowController*>& from);
    // The open windows of the window's tab group that use these services.
    std::vector<BrowserWindowController*> ownedControllers(QWidget* window) const;
    // The open windows of these services that belong to the workspace of exactly that name.
    std::vector<BrowserWindowController*> openControllers(const QString& name) const;
    // The folder checks of every plan: a read in flight is shared between them.
    const std::shared_ptr<WorkspaceChecks>& checks() const noexcept { return m_checks; }
    // Whether the workspace of that name is being planned for opening.
    bool isPlanning(const QString& name) const { return m_planning.contains(name); }

    void open(const Workspace& workspace, QWidget* from) override;
    void update(const QString& name, QWidget* from) override;
    void saveCurrent(QWidget* from) override;
    void askToRename(const QString& name, QWidget* in) override;
    void confirmDelete(const QString& name, QWidget* in) override;

protected:
    void membersRenamed(const QString& name, const std::optional<QString>& newName) override;

private:
    static QCoro::Task<void> opening(QPointer<WindowWorkspaces> self, Workspace workspace);
    void renameAnswered(const QString& name, const QString& typed, QWidget* in);

    BrowserServices& m_services;
    std::shared_ptr<WorkspaceChecks> m_checks;
    QSet<QString> m_planning;
};

} // namespace vf
