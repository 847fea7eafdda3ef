#pragma once

#include "Records/Workspace.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QWidget;

namespace vf {

// Stand-in for the store of named workspaces (saved window arrangements), which comes with the
// workspaces panel: until then it lists none, and opening, updating, renaming or deleting one
// does nothing. The windows' side works: see WorkspaceWindows.
class Workspaces {
public:
    static inline const QString defaultsKey = QStringLiteral("workspaces");
    static constexpr char workspacesChanged[] = "VellFilesWorkspacesChanged";

    virtual ~Workspaces() = default;

    // The saved workspaces, sorted by name.
    virtual std::vector<Workspace> all() const { return {}; }
    // The saved workspace of that name, compared ignoring case.
    std::optional<Workspace> named(const QString& name) const
    {
        for (const Workspace& workspace : all()) {
            if (workspace.name.compare(name, Qt::CaseInsensitive) == 0)
                return workspace;
        }
        return std::nullopt;
    }
    // Opens the workspace's windows (brings them forward when they are open); `from` may be none.
    virtual void open(const Workspace& workspace, QWidget* from) { static_cast<void>(workspace), static_cast<void>(from); }
    // Captures the named workspace again from the window.
    virtual void update(const QString& name, QWidget* from) { static_cast<void>(name), static_cast<void>(from); }
    virtual void askToRename(const QString& name, QWidget* in) { static_cast<void>(name), static_cast<void>(in); }
    virtual void confirmDelete(const QString& name, QWidget* in) { static_cast<void>(name), static_cast<void>(in); }
    // The tooltip: the folders of each tab, one line per tab.
    virtual QString help(const Workspace& workspace) const
    {
        QStringList lines;
        for (const QStringList& panes : workspace.tabs)
            lines.push_back(panes.join(QStringLiteral(" | ")));
        return lines.join(QLatin1Char('\n'));
    }
};

} // namespace vf
