#pragma once

#include "Platform/Cancel.h"
#include "Platform/SharedTask.h"
#include "Platform/URL.h"

#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vf {

// Joins requests for the same item of a read-only copy into one running operation per local path
// and kind; the operation is cancelled only when every waiter has left. A plain value owned by an
// actor: it has no lock, and every mutating call runs on that actor.
class CopyFetches {
public:
    enum class Kind { file, tree };
    using Task = SharedTask<void>;

    struct Key {
        std::string path;
        Kind kind = Kind::file;
        friend auto operator<=>(const Key&, const Key&) = default;
    };
    struct Running {
        QUuid id;
        Task task;
        std::set<QUuid> waiters;
    };
    // What a caller holds while it waits: the operation it joined and its own waiter identity.
    struct Request {
        std::string path;
        Kind kind = Kind::file;
        QUuid operation;
        QUuid waiter;
        Task task;
    };

    // Joins the running operation as a new waiter; none when nothing runs for the key, or when
    // what runs was cancelled because every waiter left (a new waiter never inherits that stop).
    std::optional<Request> join(const std::string& path, Kind kind = Kind::file);
    // Joins, or starts the operation with `start`; a cancelled operation it replaces stays among
    // the tasks until it has ended.
    Request request(const std::string& path, Kind kind, const std::function<Task()>& start);
    // The waiter leaves; the last one to leave cancels the task (its entry stays until finish).
    void cancel(const Request& request);
    // Removes the operation's entry if it is still this operation.
    void finish(const Request& request);
    // The tasks at or below the path, the cancelled ones still ending included.
    std::vector<Task> tasks(const std::string& under) const;
    // Drops every entry at or below the path without cancelling anything.
    void forget(const std::string& under);
    int waiterCount(const std::string& path, Kind kind = Kind::file) const;

    // Awaits the request's task on the caller's actor. When `token` fires, `cancel` is started
    // (it must hop onto the actor itself) and the wait goes on: the shared task ends early only
    // once every waiter has left. Then `finish` runs here and the task's outcome is passed on.
    static QCoro::Task<void> wait(Request request, std::function<void()> finish,
                                  std::function<QCoro::Task<void>()> cancel, CancelToken token);
    // Fetches what the items need before they are copied out, in order: `folder` for a folder,
    // `file` for anything else; items that `holds` refuses are skipped. Fails with the first
    // failure, a PosixError of lstat or vf::Cancelled.
    static QCoro::Task<void> prepare(std::vector<URL> urls, std::function<bool(const URL&)> holds,
                                     std::function<QCoro::Task<void>(std::vector<URL>)> file,
                                     std::function<QCoro::Task<void>(URL)> folder, CancelToken token);

private:
    std::map<Key, Running> m_running;
    // Replaced operations that every waiter left, by path, still ending after their cancel.
    std::vector<std::pair<std::string, Task>> m_leaving;
};

} // namespace vf
