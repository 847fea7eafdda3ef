#pragma once

#include "Platform/SharedTask.h"
#include "Records/Workspace.h"
#include "Records/WorkspacePlan.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vf {

// A stored path's bytes; none for a text that stands for no path.
using WorkspacePathBytes = std::function<std::optional<std::string>(const QString& path)>;

// Whether a path is a mount point right now. Callable from any thread (checks ask it on one of
// their own); never touches the file system, so a hung share cannot hold it up.
struct MountLookup {
    std::function<bool(const QString& path)> isMounted;
    // Brings the lookup up to date; a check awaits it (within its deadline) before asking about
    // mount points. May be empty.
    std::function<SharedTask<void>()> refresh;

    // The kernel's mount table, read at each question, and the local folders of GIO's mounts:
    // gvfs puts every share inside its one FUSE mount, which the kernel lists alone.
    static MountLookup kernel(WorkspacePathBytes bytes);
    // Records a share just mounted at this local folder, before GIO's list is taken again.
    static void sharesMounted(const std::string& folder);
};

// Looks at many folders at once under one deadline: each read runs on a thread of its own, a
// read in flight is shared by every asker of its path, and what gives no answer in time counts
// as there. Checks run on the main thread; the reading table may be touched from any.
class WorkspaceChecks : public std::enable_shared_from_this<WorkspaceChecks> {
public:
    using FolderIsThere = std::function<bool(const QString& path)>;
    // The mount point that would hold a path; none when none would.
    using Around = std::function<std::optional<QString>(const QString& path)>;
    // One answer: there, not there, or none (the deadline passed first).
    using Arrived = std::function<void(const QString& path, std::optional<bool> answer)>;

    // A folder is there unless its status says it or a folder above it does not exist; any other
    // failure (permissions, a dead network volume) counts as there.
    static bool folderIsThereNow(const std::optional<std::string>& bytes);

    explicit WorkspaceChecks(WorkspacePathBytes bytes);
    WorkspaceChecks(FolderIsThere folderIsThere, MountLookup mounts);

    FolderIsThere folderIsThere;
    MountLookup mounts;

    // How the workspace reopens. `servers`: the paths that lie in a saved server's copy tree, with
    // that server's id; they are never read.
    QCoro::Task<WorkspacePlan> plan(Workspace workspace, std::map<QString, QString> servers,
                                    std::chrono::milliseconds patience);
    // One check of the paths, ending `patience` after it began at the latest. `fresh` paths get a
    // read of their own instead of joining one in flight. `arrived` runs on the calling thread once
    // per (path, answer), in the order the answers come.
    QCoro::Task<void> answers(std::set<QString> paths, std::set<QString> fresh, Around around, Arrived arrived,
                              std::chrono::milliseconds patience);

    // Reads in flight (tests and diagnostics).
    std::size_t reading() const;

private:
    using Deadline = std::chrono::nanoseconds;   // on the clock that runs on while asleep
    using Pairs = std::vector<std::pair<QString, std::optional<bool>>>;
    struct Read {
        QUuid token;
        SharedTask<bool> task;
    };
    struct Group;

    static Deadline now();
    static QCoro::Task<std::optional<bool>> valueOf(SharedTask<bool> task);
    static QCoro::Task<bool> refreshed(SharedTask<void> refresh);
    static QCoro::Task<bool> reading(std::weak_ptr<WorkspaceChecks> self, QString path, QUuid token,
                                     FolderIsThere folderIsThere);
    static QCoro::Task<void> child(std::shared_ptr<Group> group, QCoro::Task<Pairs> question);

    QCoro::Task<Pairs> question(QString path, bool fresh, Around around, Deadline until,
                                std::optional<SharedTask<void>> refresh);
    QCoro::Task<std::optional<bool>> answer(QString path, bool fresh, Deadline until);
    SharedTask<bool> read(const QString& path, bool fresh);

    mutable std::mutex m_lock;   // held only for a look-up or an update of the table
    std::map<QString, Read> m_reading;
};

} // namespace vf
