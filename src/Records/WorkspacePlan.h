#pragma once

#include "Records/SavedNavigation.h"
#include "Records/WaitingFolder.h"
#include "Records/Workspace.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vf {

// What becomes of each saved pane folder when a workspace (or a window of the saved session) is
// reopened: present, waiting for its share or server, or missing. Touches no file system: every
// fact comes from the lookups passed in, which are called synchronously in the constructor.
struct WorkspacePlan {
    struct Pane {
        QString path {};
        std::optional<qint64> mode {};
        std::optional<WaitingFolder> waiting {};        // present when the pane must wait
        std::optional<SavedNavigation> navigation {};
        bool active = false;                         // the tab's active pane
        friend bool operator==(const Pane&, const Pane&) = default;
    };

    // Whether a folder or place exists; none when there is no answer (the check did not finish).
    using Answer = std::function<std::optional<bool>(const QString&)>;
    // Whether a folder or place exists, every answer known.
    using Exists = std::function<bool(const QString&)>;
    // The remote server whose connection the folder must wait for, if any.
    using Server = std::function<std::optional<QString>(const QString&)>;

    std::vector<std::vector<Pane>> tabs {};   // tabs left without a pane are not listed
    std::optional<qint64> selectedTab {};     // index into `tabs`
    QStringList missing {};                   // gone or unusable pane folders, in workspace order
    QStringList offline {};                   // pane folders whose removable disk is away
    std::map<QString, QString> shares {};     // mount point → address, for every share to mount

    WorkspacePlan() = default;
    WorkspacePlan(const Workspace& workspace, const Answer& answer, const Server& server = {});
    // The same plan with every answer known.
    static WorkspacePlan withExists(const Workspace& workspace, const Exists& exists, const Server& server = {});

    // The place whose existence decides the fate of a folder that is not there: the longest
    // workspace share containing it, else its removable volume; none otherwise.
    static std::optional<QString> place(const QString& explaining, const Workspace& in);
    // The path moved from one mount point to another; unchanged when it is not under `from`.
    static QString path(const QString& path, const QString& from, const QString& to);

    friend bool operator==(const WorkspacePlan&, const WorkspacePlan&) = default;
};

} // namespace vf
