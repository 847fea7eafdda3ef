/*
 * Turns a pane's file requests into background tasks or transfer jobs and carries the outcome back
 * to the pane. A command locks the weakly held pane, gives up if it is gone, and takes the window,
 * undo manager or navigation revision it needs before the work starts. trash() and create() hand
 * these to static coroutines that lock the pane again after the await, while duplicate() and
 * transfer() leave a callback on the job. These four compare the revision at that point, and a
 * difference drops the outcome, failures included. A pending selection is set before the read that
 * applies it.
 */
#include "Browser/LocalFileCommands.h"

#include "Browser/Deletion.h"
#include "Browser/PutBack.h"
#include "Browser/TrashedSelection.h"
#include "FileOps/FileOps+Trash.h"
#include "Platform/Spawn.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferJob.h"
#include "Queue/TransferQueue.h"
#include "Support/Sounds.h"

#include <algorithm>

namespace vf {

namespace {

// A command that failed in the background says why in its pane's window, and the pane shows
// what is there now.
// Shows the failure, then reads again the items the command touched, or the whole folder
// when it cannot tell which.
void reportFailure(LocalFileCommandContext& context, const CommandAlerts& alerts, std::exception_ptr failure,
                   const std::vector<URL>* touched = nullptr)
{
    // Without a window or an ask function the failure goes unshown, but the pane is still read
    // again.
    if (auto window = context.window(); window && alerts.ask)
        alerts.ask(window, CommandAlerts::errorAlert(failure), [](int) {});
    if (touched)
        context.readItemsAgain(*touched);
    else
        context.refresh();
}

} // namespace

LocalFileCommands::LocalFileCommands(std::weak_ptr<LocalFileCommandContext> context, FileCommands& files,
                                     CommandAlerts alerts, ConflictsFor conflicts)
    : m_context(std::move(context)), m_files(files), m_alerts(std::move(alerts)), m_conflicts(std::move(conflicts))
{
}

// One item that may not be trashed refuses the whole command, so a mixed selection is not trashed
// by halves. What depends on the list as it stands now is worked out here, before the items leave
// it.
std::shared_ptr<PaneTask> LocalFileCommands::trash(const std::vector<URL>& items)
{
    const auto context = m_context.lock();
    if (!context || items.empty())
        return nullptr;
    const CopyProviders& copies = m_files.copies();
    if (!std::all_of(items.begin(), items.end(), [&](const URL& item) { return FileOps::canTrashSpelled(item, copies); })) {
        Sounds::beep();
        return nullptr;
    }
    std::set<std::string> trashed;
    for (const URL& item : items)
        trashed.insert(item.path());
    // The next row is chosen while the items still have rows, and kept as a URL because row
    // numbers shift: with a, b, c shown and b trashed, c moves from row 2 to row 1.
    std::optional<URL> next;
    if (const auto row = TrashedSelection::nextRow(context->listedRowsOf(items), context->listedRowCount()))
        next = context->listedURL(*row);
    const std::shared_ptr<AlertWindow> window = context->window();
    auto handle = PaneTask::make();
    // Whether there was a window is passed separately, since a weak pointer that was empty from
    // the start and one that expired both lock to null.
    PaneTask::start(handle,
                    trashIn(m_context, &m_files, m_alerts, items, std::move(trashed), std::move(next),
                            context->undoManager(), context->navigationRevision(), window, window != nullptr),
                    "moveToTrash");
    return handle;
}

// Being static with its arguments by value, it reads no member of the command object after the
// await. `files` and `undo` are plain pointers and have to outlive the task.
QCoro::Task<void> LocalFileCommands::trashIn(std::weak_ptr<LocalFileCommandContext> weakContext, FileCommands* files,
                                             CommandAlerts alerts, std::vector<URL> items, std::set<std::string> trashed,
                                             std::optional<URL> next, UndoManager* undo, std::int64_t revision,
                                             std::weak_ptr<AlertWindow> weakWindow, bool hadWindow)
{
    std::exception_ptr failure;
    std::vector<URL> noTrash;
    // What went and what stayed is read item by item, whatever the outcome.
    const std::vector<URL> touched = items;
    try {
        // This moves `items` away, which is why `touched` was copied first.
        co_await files->trash(std::move(items), undo);
    } catch (const FileOps::NoTrash& error) {
        // Not counted as a failure: these items are offered for removal below, and `failure` stays
        // null.
        noTrash = error.urls;
    } catch (...) {
        failure = std::current_exception();
    }
    // The pane is locked only now, so a long trash does not keep it alive.
    const auto context = weakContext.lock();
    if (!context || context->navigationRevision() != revision)
        co_return;
    if (!noTrash.empty()) {
        // A pane that had a window asks only while that window still exists and is visible; one
        // that had none goes on with a null window.
        std::shared_ptr<AlertWindow> window = weakWindow.lock();
        if (hadWindow && (!window || !window->isVisible()))
            co_return;
        // The answer can come much later, so the pane and its revision are checked once more at
        // that time.
        auto then = [weakContext, revision, noTrash] {
            const auto pane = weakContext.lock();
            if (pane && pane->navigationRevision() == revision)
                pane->readItemsAgain(noTrash);
        };
        Deletion::confirm(noTrash, std::move(window), true, files->copies(), alerts,
                          files->transfers().notifications(), std::move(then));
        // Items that did reach the Trash are read again now, without waiting for `then`.
        context->readItemsAgain(touched);
        co_return;
    }
    if (failure) {
        reportFailure(*context, alerts, failure, &touched);
        co_return;
    }
    // The selection is read now and not when the trash began, as it can have changed in between.
    // The pending selection is set first because readItemsAgain() applies it once the items are
    // shown.
    if (next && TrashedSelection::stillTrashed(context->selectedURLs(), trashed, !context->listedRowsOf(touched).empty()))
        context->setPendingSelection({*next});
    context->readItemsAgain(touched);
}

std::shared_ptr<TransferJob> LocalFileCommands::duplicate(const std::vector<URL>& items)
{
    const auto context = m_context.lock();
    if (!context || items.empty())
        return nullptr;
    // Read before the job is made, so the result belongs to the navigation the command was started
    // from.
    const std::int64_t revision = context->navigationRevision();
    auto job = m_files.duplicate(items, context->undoManager());
    // With no folder given, the copies count as landing where the pane is.
    if (job)
        selectWhenFinished(*job, std::nullopt, revision);
    return job;
}

std::shared_ptr<TransferJob> LocalFileCommands::transfer(const std::vector<URL>& items, const URL& into, bool move)
{
    const auto context = m_context.lock();
    if (!context || items.empty())
        return nullptr;
    const std::int64_t revision = context->navigationRevision();
    // When no conflict question was supplied, keepBoth decides instead of the user.
    ConflictResolver conflicts = m_conflicts ? m_conflicts(context->window()) : ConflictResolver::keepBoth;
    auto job = m_files.transfer(items, into, move, context->undoManager(), std::move(conflicts));
    if (!job)
        return job;
    selectWhenFinished(*job, into, revision);
    // Items moved out of a trash folder take their record along in the job itself, each as it
    // lands: a removal after the job could take the record of a new item trashed under the name.
    return job;
}

// Assigns the job's one onFinish callback, replacing any set before. The callback holds the pane
// weakly, so a long job does not keep a closed pane alive.
void LocalFileCommands::selectWhenFinished(TransferJob& job, std::optional<URL> folder, std::int64_t revision)
{
    job.onFinish = [weakContext = m_context, folder = std::move(folder), revision](TransferJob& finished) {
        const auto context = weakContext.lock();
        if (!context || context->navigationRevision() != revision)
            return;
        const std::optional<URL> target = context->targetDirectory();
        // When /a is shown and items are moved into /a/b, this is false: nothing gets selected,
        // but the refresh below still runs so that the moved items leave the list. It is also
        // false for a named folder when the pane has no target directory.
        const bool here = !folder
            || (target && folder->lexicallyStandardized().path() == target->lexicallyStandardized().path());
        // An empty result is not passed on, so a selection already waiting is left alone.
        if (std::vector<URL> created = finished.createdItems(); here && !created.empty())
            context->setPendingSelection(std::move(created));
        context->refresh();
    };
}

std::shared_ptr<PaneTask> LocalFileCommands::newFolder(const URL& in)
{
    return create(in, true);
}

std::shared_ptr<PaneTask> LocalFileCommands::newFile(const URL& in)
{
    return create(in, false);
}

// The revision is read at the start, so that makeItem() does not begin a rename in a pane that has
// since navigated elsewhere.
std::shared_ptr<PaneTask> LocalFileCommands::create(const URL& in, bool folder)
{
    const auto context = m_context.lock();
    if (!context)
        return nullptr;
    auto handle = PaneTask::make();
    PaneTask::start(handle, makeItem(m_context, &m_files, m_alerts, in, folder, context->navigationRevision()),
                    folder ? "newFolder" : "newFile");
    return handle;
}

QCoro::Task<void> LocalFileCommands::makeItem(std::weak_ptr<LocalFileCommandContext> weakContext, FileCommands* files,
                                              CommandAlerts alerts, URL in, bool folder, std::int64_t revision)
{
    // The pane is locked just for this read. The pointer ends with the if statement, so the await
    // below does not hold the pane.
    UndoManager* undo = nullptr;
    if (const auto context = weakContext.lock())
        undo = context->undoManager();
    else
        co_return;
    std::optional<URL> made;
    std::exception_ptr failure;
    try {
        made = co_await files->newItem(in, folder, undo);
    } catch (...) {
        failure = std::current_exception();
    }
    const auto context = weakContext.lock();
    if (!context || context->navigationRevision() != revision)
        co_return;
    // An item that was not made has no URL to read again, so the whole folder is refreshed.
    if (failure) {
        reportFailure(*context, alerts, failure);
        co_return;
    }
    context->renameWhenShown(*made, in);
}

// The run is given the window and undo manager but not the pane, so no navigation revision is
// taken here.
std::shared_ptr<PaneTask> LocalFileCommands::putBack(const std::vector<URL>& items, Trash::RecordReader records)
{
    const auto context = m_context.lock();
    if (!context || items.empty())
        return nullptr;
    const std::shared_ptr<AlertWindow> window = context->window();
    ConflictResolver conflicts = m_conflicts ? m_conflicts(window) : ConflictResolver::keepBoth;
    auto handle = PaneTask::make();
    PaneTask::start(handle,
                    PutBack::run(items, m_files.transfers(), context->undoManager(), window, std::move(conflicts),
                                 m_alerts, std::move(records)),
                    "putBack");
    return handle;
}

// The removal is left to Deletion::confirm(); this supplies only what follows it. The callback
// copies `items` because the caller's vector may be gone by then.
void LocalFileCommands::deleteImmediately(const std::vector<URL>& items)
{
    const auto context = m_context.lock();
    if (!context || items.empty())
        return;
    auto then = [weakContext = m_context, items] {
        if (const auto pane = weakContext.lock())
            pane->readItemsAgain(items);
    };
    Deletion::confirm(items, context->window(), false, m_files.copies(), m_alerts, m_files.transfers().notifications(),
                      std::move(then));
}

} // namespace vf
