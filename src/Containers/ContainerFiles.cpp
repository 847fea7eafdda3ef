/*
 * Sets up the actor, opens and discards copies, and holds the path keys, error sentences and
 * notifications that the listing and fetching code rely on. A discard marks the copy as closing,
 * records one removal task for it, stops or waits out the work below the folder, clears the tables
 * and then deletes it. Opening a container goes through the same discard when the folder under its
 * name was recorded for a different container. Notifications are posted from the main thread, with
 * everything they need copied into the job.
 */
#include "Containers/ContainerFiles.h"

#include "Connections/CopyPaths.h"
#include "Containers/Blocking.h"
#include "Containers/ContainerCopies.h"
#include "Containers/ContainerListing.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Platform/RunElsewhere.h"
#include "Support/RealPath.h"

#include <QCoreApplication>

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace vf {

// Without a store a default one is made. The remaining steps fill the operations that were left
// empty, so that later code can call them without testing.
ContainerFiles::ContainerFiles(std::shared_ptr<const ContainerCopyStore> copies, Operations operations,
                               NotificationCenter* notifications)
    : m_copies(copies ? std::move(copies) : std::make_shared<ContainerCopyStore>())
    , m_operations(std::move(operations))
    , m_notifications(notifications)
    , m_queue(std::make_unique<SerialQueue>("vf-cfiles"))
{
    Operations& ops = m_operations;
    if (!ops.now)
        ops.now = [] { return Clock::now(); };
    // Must come before the engine's fallbacks, which would otherwise fill the empty preview
    // reader. A caller that gives only `readListing` gets it for previews too; one that gives
    // neither gets the engine's pair.
    if (!ops.readPreviewListing && ops.readListing)
        ops.readPreviewListing = ops.readListing;
    // Built from the member, because the parameter may have been moved from by now.
    const Operations engine = engineOperations(m_copies);
    // Each pair joins the field to fill with the engine's function for it; a field that is already
    // set is left alone.
    for (auto [field, fallback] : {std::pair(&Operations::readListing, &engine.readListing),
                                   std::pair(&Operations::readPreviewListing, &engine.readPreviewListing)}) {
        if (!(ops.*field))
            ops.*field = *fallback;
    }
    if (!ops.readFile)
        ops.readFile = engine.readFile;
    if (!ops.readTree)
        ops.readTree = engine.readTree;
    if (!ops.listContainers)
        ops.listContainers = engine.listContainers;
    if (!ops.syncFolder)
        ops.syncFolder = engine.syncFolder;
    if (!ops.removeCopy)
        ops.removeCopy = engine.removeCopy;
}

ContainerFiles::~ContainerFiles() = default;

QString ContainerFiles::message(const Error& error, const Source& source)
{
    // The system's own words for a socket or a folder, beside the engine client's errors.
    if (const auto* posix = dynamic_cast<const PosixError*>(&error)) {
        // A missing socket or path gets the same sentence as the engine's own answer that
        // something was not found. System errors other than the three handled here get the general
        // wording at the end.
        if (posix->code == ENOENT)
            return ContainerListing::message(ContainerAPIError(ContainerAPIError::Code::notFound), source);
        if (posix->code == ECONNREFUSED)
            return QCoreApplication::translate("ContainerFiles", "%1 isn’t running.").arg(source.engineName);
        if (posix->code == ETIMEDOUT)
            return QCoreApplication::translate("ContainerFiles", "%1 didn’t answer in time.").arg(source.engineName);
    }
    return ContainerListing::message(error, source);
}

// Throws the stored exception again to regain its type, so that an `Error` reaches the overload
// that knows system codes. The pointer must not be null, as `std::rethrow_exception` requires. A
// thrown value that is no exception class still gets a sentence, through a plain runtime error.
QString ContainerFiles::message(const std::exception_ptr& error, const Source& source)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& known) {
        return message(known, source);
    } catch (const std::exception& other) {
        return ContainerListing::message(other, source);
    } catch (...) {
        return ContainerListing::message(std::runtime_error("unknown"), source);
    }
}

// Works like the function above, but system codes get no wording of their own here. The pointer
// must not be null.
QString ContainerFiles::engineMessage(const std::exception_ptr& error, const ContainerEngine& engine)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& known) {
        return ContainerListing::engineMessage(known, engine);
    } catch (...) {
        return ContainerListing::engineMessage(std::runtime_error("unknown"), engine);
    }
}

// Tidies the path without resolving links. Where two paths to one folder must share a key, the
// caller resolves the URL first.
std::string ContainerFiles::keyOf(const URL& url)
{
    return url.lexicallyStandardized().path();
}

// Follows links in the whole path, the last component included, so it suits folders;
// `resolvedItem` is the one for files.
URL ContainerFiles::resolved(const URL& url)
{
    return URL::fileURL(RealPath::of(url.path()), true).lexicallyStandardized();
}

// Resolves the parent but keeps the last name, so an item that is a link stands for itself and not
// for its target. If `/t/l` links to `/t/d`, then `/t/l/f` becomes `/t/d/f`, while `/t/l` stays as
// it is. It uses no actor state, so the selection scan can call it on a worker.
URL ContainerFiles::resolvedItem(const URL& url)
{
    const URL standard = url.lexicallyStandardized();
    return resolved(standard.deletingLastPathComponent())
        .appendingPathComponent(standard.lastPathComponent(), false)
        .lexicallyStandardized();
}

// Empty in two cases: the URL lies in no copy, or it has no path inside the container. The result
// holds values of its own, so callers can keep it across awaits while the tables change.
std::optional<ContainerFiles::Place> ContainerFiles::placeOf(const URL& url) const
{
    std::optional<ContainerCopyStore::Copy> copy = m_copies->copy(url);
    if (!copy)
        return std::nullopt;
    std::optional<std::string> path = ContainerCopies::containerPath(url, copy->top);
    if (!path)
        return std::nullopt;
    return Place {std::move(copy->source), copy->top.lexicallyStandardized(), std::move(*path)};
}

bool ContainerFiles::inTree(const URL& url) const
{
    return m_copies->contains(url);
}

// The caller stays suspended until the work has run. Being static it has no access to the actor's
// tables, so a job must bring along what it uses.
QCoro::Task<void> ContainerFiles::mainThread(std::function<void()> work)
{
    std::function<void(std::function<void()>)> dispatch = [](std::function<void()> job) {
        ResumeContext::main().post(std::move(job));
    };
    co_await runElsewhere(std::move(dispatch), std::move(work));
}

QCoro::Task<void> ContainerFiles::announce(std::vector<URL> urls)
{
    // Named before the await: g++ 12 destroys a lambda temporary of an await twice.
    std::function<void()> post = [notifications = m_notifications, urls] {
        // The job holds a copy of the `QPointer`, which turns null when the object is destroyed.
        // Testing it here, on the main thread, covers a centre that went while the job was
        // waiting.
        if (notifications)
            notifications->post(QLatin1String(filesFetched), nullptr, {{QStringLiteral("urls"), QVariant::fromValue(urls)}});
    };
    co_await mainThread(std::move(post));
}

QCoro::Task<void> ContainerFiles::report(std::exception_ptr error, URL folder, Source source)
{
    const QString root = QString::fromStdString(m_copies->rootPath());
    // The exception pointer shares ownership of the exception, so it is still alive when the main
    // thread turns it into a sentence.
    std::function<void()> post = [notifications = m_notifications, error, folder, source, root] {
        if (notifications)
            notifications->post(QLatin1String(copyProblem), nullptr,
                                {{QStringLiteral("folder"), QVariant::fromValue(folder)},
                                 {QStringLiteral("message"), message(error, source)},
                                 {QStringLiteral("copyRoot"), root}});
    };
    co_await mainThread(std::move(post));
}

QCoro::Task<void> ContainerFiles::reportEngine(std::exception_ptr error, URL folder, ContainerEngine engine)
{
    const QString root = QString::fromStdString(m_copies->rootPath());
    // Same shape as `report`, but worded for the engine, since a failed container list concerns no
    // single container.
    std::function<void()> post = [notifications = m_notifications, error, folder, engine, root] {
        if (notifications)
            notifications->post(QLatin1String(copyProblem), nullptr,
                                {{QStringLiteral("folder"), QVariant::fromValue(folder)},
                                 {QStringLiteral("message"), engineMessage(error, engine)},
                                 {QStringLiteral("copyRoot"), root}});
    };
    co_await mainThread(std::move(post));
}

QCoro::Task<URL> ContainerFiles::open(ContainerInfo container, ContainerEngine engine)
{
    auto body = [this, container, engine] { return openHere(container, engine); };
    co_return co_await m_queue->within<URL>(std::move(body));
}

QCoro::Task<URL> ContainerFiles::openHere(ContainerInfo container, ContainerEngine engine)
{
    const std::shared_ptr<const ContainerCopyStore> copies = m_copies;
    // The engine's folder is prepared first, because the folder that will hold the container's
    // copy is worked out from it.
    auto holder = [copies, container, engine] { return copies->stackFolder(container, copies->prepare(engine)); };
    const URL holding = co_await blocking(std::move(holder));
    // An older copy under this name may belong to another container of the same name.
    auto older = [holding, name = container.name.toStdString()]() -> std::optional<ContainerSource> {
        // A missing folder, or a link in its place, fails to open and counts as nothing recorded,
        // so nothing is discarded.
        const int folder = ::open(holding.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            return std::nullopt;
        std::optional<ContainerSource> found = ContainerCopies::recordedSource(name, folder);
        ::close(folder);
        return found;
    };
    const std::optional<ContainerSource> recorded = co_await blocking(std::move(older));
    // The same id means the copy is this container's own and is kept. A container made anew under
    // an old name has a different id, and the old copy goes first.
    if (recorded && recorded->id != container.id)
        co_await discardHere(holding.appendingPathComponent(container.name.toStdString(), true));
    // Comes after the discard has ended; a removal still running could delete the folder just
    // prepared.
    auto prepare = [copies, container, engine] { return copies->prepare(container, engine); };
    co_return co_await blocking(std::move(prepare));
}

QCoro::Task<void> ContainerFiles::discard(URL url)
{
    auto body = [this, url] { return discardHere(url); };
    co_await m_queue->within<void>(std::move(body));
}

QCoro::Task<void> ContainerFiles::discardHere(URL url)
{
    const std::string key = keyOf(url);
    // No await lies between this search and the recording of the new task below, so two calls for
    // one folder cannot both start a removal.
    if (const auto running = m_state.removals.find(key); running != m_state.removals.end()) {
        // A copy of the task, because `removal` erases the table entry while this call is still
        // waiting on it.
        const SharedTask<void> joined = running->second;
        co_await joined.completion();
        co_return;
    }
    // Set before the removal starts: from here on `update`, `fetchOne` and `fetchTree` begin no
    // new work in this copy.
    m_state.closing.insert(key);
    auto make = [this, url](CancelToken) { return removal(url); };
    // Recorded before its body runs: the body starts only after this step.
    const SharedTask<void> task = SharedTask<void>::start(std::move(make));
    m_state.removals[key] = task;
    co_await task.completion();
}

QCoro::Task<void> ContainerFiles::removal(URL url)
{
    co_await m_queue->later();
    const std::string key = keyOf(url);
    try {
        co_await drainAndRemove(url);
    } catch (...) {
        // The folder stays; the next sync of its engine folder finds it again.
    }
    // Both entries go whether the removal worked or failed. A leftover closing mark would make
    // later refreshes of the copy return without listing.
    m_state.removals.erase(key);
    m_state.closing.erase(key);
}

QCoro::Task<void> ContainerFiles::drainAndRemove(URL url)
{
    const std::string key = keyOf(url);
    // The tasks are gathered into lists of their own, since the tables change while they are
    // awaited: an eager pass, for one, erases its own entry when it ends.
    std::vector<SharedTask<void>> eager;
    if (const auto found = m_state.eager.find(key); found != m_state.eager.end()) {
        for (const auto& [id, task] : found->second)
            eager.push_back(task);
        m_state.eager.erase(found);
    }
    const std::vector<SharedTask<void>> fetches = m_state.fetches.tasks(key);
    // Everything to be cancelled is told so before the first wait, so the tasks wind down side by
    // side instead of one after the other.
    for (const auto& task : eager)
        task.cancel();
    for (const auto& task : fetches)
        task.cancel();
    const std::vector<SharedTask<void>> previews = m_state.previews.tasks(key);
    for (const auto& task : previews)
        task.cancel();
    const std::vector<CopyListings::Task> listings = m_state.listings.tasks(key);
    for (const auto& task : eager)
        co_await task.completion();
    for (const auto& task : fetches)
        co_await task.completion();
    // Let finish rather than cancelled: a listing of a closing copy writes nothing.
    for (const auto& task : listings)
        co_await task.completion();
    for (const auto& task : previews)
        co_await task.completion();
    // The tables are cleared only after the tasks have ended, as a task may still use its entry
    // while it finishes.
    m_state.previews.forget(key);
    m_state.fetches.forget(key);
    m_state.listings.forget(key);
    // Modes are keyed by path alone, so leftovers could be applied to another container's files
    // under the same name.
    std::erase_if(m_state.modes, [&](const auto& entry) { return CopyPaths::isAtOrBelow(entry.first, key); });
    // Last of all, so that none of the work awaited above can write into the folder while it is
    // being deleted.
    auto remove = [removeCopy = m_operations.removeCopy, url] { removeCopy(url); };
    co_await blocking(std::move(remove));
}

} // namespace vf
