/*
 * Keeps the watchers and the git observation of one pane's current folders, opened by coroutines
 * that outlive the call that starts them. A call to `watch` clears the former state, then starts
 * three tasks: one opens the watchers, one waits for it and installs them, and one fetches the git
 * observation independently. Each coroutine that touches the object holds a QPointer and its own
 * task, and checks both after a suspension, so a late result for an earlier folder is dropped.
 * `watchItems` later adds the item watches that the opened watchers put off.
 */
#include "Browser/BrowserWatching.h"

#include "Platform/ResumeContext.h"

#include <algorithm>

namespace vf {

BrowserWatching::BrowserWatching(InotifyHub& hub, Open open)
    : m_hub(hub), m_open(std::move(open))
{
    // The default opener reads `m_itemsLaterFrom` when it is called, so a changed value takes
    // effect at the next `watch`.
    if (!m_open) {
        m_open = [this](std::vector<URL> folders, std::function<void()> onChange, ItemsChanged onItemsChange) {
            return DirectoryWatcher::watching(m_hub, std::move(folders), std::move(onChange), std::move(onItemsChange),
                                              m_itemsLaterFrom);
        };
    }
}

// Coroutines still suspended find their QPointer null when they resume; cancelling also makes them
// stop at their next check.
BrowserWatching::~BrowserWatching()
{
    if (m_opening)
        m_opening->cancel();
    if (m_finding)
        m_finding->cancel();
}

void BrowserWatching::stop()
{
    assertMainThread();
    m_folder.reset();
    // Not cancelled: it finishes with its opening, and nothing waits on it any more.
    m_ready.reset();
    if (m_opening)
        m_opening->cancel();
    m_opening.reset();
    m_watchers.clear();
    if (m_finding)
        m_finding->cancel();
    m_finding.reset();
    m_git.reset();
    // Dropping the task is enough to end a running `addItems`, which compares this member with its
    // own task after each wait.
    m_watchingItems.reset();
    m_itemsWatchedLate = false;
}

bool BrowserWatching::itemsDeferred() const
{
    return std::ranges::any_of(m_watchers, [](const auto& watcher) { return watcher->itemsDeferred(); });
}

// Repeated calls share one task, even after it has finished, until `stop` clears it.
std::shared_ptr<PaneTask> BrowserWatching::watchItems()
{
    assertMainThread();
    if (m_watchingItems)
        return m_watchingItems;
    auto task = PaneTask::make();
    m_watchingItems = task;
    PaneTask::start(task, addItems(QPointer<BrowserWatching>(this), m_opening, task), "BrowserWatching.items");
    return task;
}

QCoro::Task<void> BrowserWatching::addItems(QPointer<BrowserWatching> self, std::shared_ptr<PaneTask> opening,
                                            std::shared_ptr<PaneTask> task)
{
    // Until the opening has installed its watchers, `m_watchers` is empty and nothing would be
    // found to defer.
    if (opening)
        co_await PaneTask::finished(opening);
    if (!self || task->isCancelled() || self->m_watchingItems != task)
        co_return;
    std::vector<URL> folders;
    for (const auto& watcher : self->m_watchers) {
        if (watcher->itemsDeferred())
            folders.push_back(watcher->folder());
    }
    if (folders.empty())
        co_return;
    co_await DirectoryWatcher::watchItems(self->m_hub, folders);
    // Watchers of another folder installed meanwhile are not these.
    if (!self || self->m_watchingItems != task)
        co_return;
    // The list is walked afresh because it may have changed during the wait; only folders that
    // were asked for are marked.
    for (const auto& watcher : self->m_watchers) {
        if (watcher->itemsDeferred() && std::ranges::count(folders, watcher->folder()))
            watcher->setItemsWatched();
    }
    // Stays false when no watcher had deferred its items, since that case returns earlier.
    self->m_itemsWatchedLate = true;
}

std::shared_ptr<PaneTask> BrowserWatching::watch(std::vector<URL> folders, URL repositoryOf, ObserveGit observeGit,
                                                 std::function<void()> changed, std::function<bool()> isCurrent,
                                                 ItemsChanged itemsChanged)
{
    assertMainThread();
    stop();
    // Set after `stop`, which resets it.
    m_folder = repositoryOf;

    // The watchers open away from the main thread; `ready` is this opening.
    auto opened = std::make_shared<Opened>();
    auto ready = PaneTask::make();
    PaneTask::start(ready, open(m_open, std::move(folders), std::move(changed), std::move(itemsChanged), opened),
                    "BrowserWatching.open");

    auto opening = PaneTask::make();
    // Stored before the coroutine starts, because `install` clears the member only if it still
    // holds its own task.
    m_opening = opening;
    PaneTask::start(opening, install(QPointer<BrowserWatching>(this), ready, opened, isCurrent, opening),
                    "BrowserWatching.install");
    m_ready = ready;

    auto finding = PaneTask::make();
    m_finding = finding;
    // Without an observer the same path runs and yields a null observation, leaving `m_git` empty.
    if (!observeGit)
        observeGit = &BrowserWatching::noRepository;
    PaneTask::start(finding,
                    find(QPointer<BrowserWatching>(this), std::move(observeGit), std::move(repositoryOf),
                         std::move(isCurrent), finding),
                    "BrowserWatching.git");
    // The caller gets the opening alone: it can finish before the watchers are installed or the
    // git observation arrives.
    return ready;
}

QCoro::Task<std::unique_ptr<GitObservation>> BrowserWatching::noRepository(URL)
{
    co_return std::unique_ptr<GitObservation>();
}

QCoro::Task<void> BrowserWatching::open(Open opener, std::vector<URL> folders, std::function<void()> onChange,
                                        ItemsChanged onItemsChange, std::shared_ptr<Opened> into)
{
    auto opening = opener(std::move(folders), std::move(onChange), std::move(onItemsChange));
    into->watchers = co_await std::move(opening);
}

QCoro::Task<void> BrowserWatching::install(QPointer<BrowserWatching> self, std::shared_ptr<PaneTask> opened,
                                           std::shared_ptr<Opened> result, std::function<bool()> isCurrent,
                                           std::shared_ptr<PaneTask> task)
{
    co_await PaneTask::finished(opened);
    Watchers watchers = std::move(result->watchers);
    // Watchers of a folder the pane no longer shows are let go, which stops them.
    if (!self || task->isCancelled() || (isCurrent && !isCurrent()))
        co_return;
    self->m_watchers = std::move(watchers);
    if (self->m_opening == task)
        self->m_opening.reset();
}

QCoro::Task<void> BrowserWatching::find(QPointer<BrowserWatching> self, ObserveGit observeGit, URL folder,
                                        std::function<bool()> isCurrent, std::shared_ptr<PaneTask> task)
{
    // Puts off `observeGit` to a later turn, so a pane that moves on at once never starts it.
    co_await PaneTask::nextTurn();
    if (!self || task->isCancelled())
        co_return;
    auto observing = observeGit(std::move(folder));
    std::unique_ptr<GitObservation> observation = co_await std::move(observing);
    if (!self || task->isCancelled() || (isCurrent && !isCurrent()))
        co_return;
    self->m_git = std::move(observation);
    if (self->m_finding == task)
        self->m_finding.reset();
}

} // namespace vf
