/*
 * Shares one running task among callers that ask for the same path and kind. A caller gets a
 * Request from join or request, awaits it through wait, and leaves through cancel or finish. The
 * operation id in the Request ties it to one run, so a late call cannot disturb a newer run under
 * the same key. A cancelled run that gets replaced moves to a second list, where tasks still
 * reports it until it ends.
 */
#include "Connections/CopyFetches.h"

#include "Connections/CopyPaths.h"
#include "Platform/Error.h"
#include "Platform/Spawn.h"

#include <cerrno>

#include <sys/stat.h>

namespace vf {

namespace {

// Outside the coroutine: g++ 12 cannot keep a struct stat in a coroutine frame.
bool isFolder(const URL& url)
{
    struct stat status {};
    // lstat does not follow a final link, so a link to a folder is reported as not a folder and
    // prepare hands it to `file`.
    if (::lstat(url.path().c_str(), &status) != 0)
        throw PosixError(errno != 0 ? errno : EIO);
    return S_ISDIR(status.st_mode);
}

} // namespace

std::optional<CopyFetches::Request> CopyFetches::join(const std::string& path, Kind kind)
{
    const auto found = m_running.find(Key {path, kind});
    if (found == m_running.end() || found->second.task.isCancelled())
        return std::nullopt;
    Request request {path, kind, found->second.id, QUuid::createUuid(), found->second.task};
    found->second.waiters.insert(request.waiter);
    return request;
}

CopyFetches::Request CopyFetches::request(const std::string& path, Kind kind, const std::function<Task()>& start)
{
    if (std::optional<Request> joined = join(path, kind))
        return *joined;
    // Finished leftovers are pruned only here and in forget, so the list can hold ended tasks in
    // between; tasks filters them out.
    std::erase_if(m_leaving, [](const auto& entry) { return entry.second.isFinished(); });
    // An entry still found after join failed is a cancelled one. Its task must be saved before the
    // assignment below overwrites it.
    if (const auto found = m_running.find(Key {path, kind}); found != m_running.end())
        m_leaving.emplace_back(path, found->second.task);
    Running running {QUuid::createUuid(), start(), {}};
    Request request {path, kind, running.id, QUuid::createUuid(), running.task};
    running.waiters.insert(request.waiter);
    m_running[Key {path, kind}] = std::move(running);
    return request;
}

void CopyFetches::cancel(const Request& request)
{
    const auto found = m_running.find(Key {request.path, request.kind});
    if (found == m_running.end() || found->second.id != request.operation)
        return;
    // A repeated cancel by the same waiter stops here. With two waiters, the first cancel leaves
    // one and the task runs on; the second leaves none and stops it.
    if (found->second.waiters.erase(request.waiter) == 0)
        return;
    if (found->second.waiters.empty())
        request.task.cancel();
}

void CopyFetches::finish(const Request& request)
{
    const auto found = m_running.find(Key {request.path, request.kind});
    // The first waiter to finish removes the entry for all; the others then find nothing, or
    // another id, and change nothing.
    if (found != m_running.end() && found->second.id == request.operation)
        m_running.erase(found);
}

std::vector<CopyFetches::Task> CopyFetches::tasks(const std::string& under) const
{
    std::vector<Task> found;
    for (const auto& [key, running] : m_running) {
        if (CopyPaths::isAtOrBelow(key.path, under))
            found.push_back(running.task);
    }
    for (const auto& [path, task] : m_leaving) {
        if (CopyPaths::isAtOrBelow(path, under) && !task.isFinished())
            found.push_back(task);
    }
    return found;
}

void CopyFetches::forget(const std::string& under)
{
    std::erase_if(m_running, [&](const auto& entry) { return CopyPaths::isAtOrBelow(entry.first.path, under); });
    std::erase_if(m_leaving, [&](const auto& entry) { return CopyPaths::isAtOrBelow(entry.first, under); });
}

int CopyFetches::waiterCount(const std::string& path, Kind kind) const
{
    const auto found = m_running.find(Key {path, kind});
    return found == m_running.end() ? 0 : static_cast<int>(found->second.waiters.size());
}

QCoro::Task<void> CopyFetches::wait(Request request, std::function<void()> finish,
                                    std::function<QCoro::Task<void>()> cancel, CancelToken token)
{
    CancelToken::Registration registration =
        token.onCancel([cancel] { spawn(cancel(), "CopyFetches.cancel"); });
    std::exception_ptr failure;
    try {
        co_await request.task.value();
    } catch (...) {
        // The failure is held back so that finish runs on success and failure alike before the
        // caller sees it.
        failure = std::current_exception();
    }
    registration = {};
    finish();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> CopyFetches::prepare(std::vector<URL> urls, std::function<bool(const URL&)> holds,
                                       std::function<QCoro::Task<void>(std::vector<URL>)> file,
                                       std::function<QCoro::Task<void>(URL)> folder, CancelToken token)
{
    for (const URL& url : urls) {
        if (!holds(url))
            continue;
        // Cancellation is checked between items, after `holds`, so skipped items never raise it.
        token.throwIfCancelled();
        if (isFolder(url)) {
            co_await folder(url);
        }
        else {
            std::vector<URL> one;
            one.push_back(url);
            co_await file(std::move(one));
        }
    }
}

} // namespace vf
