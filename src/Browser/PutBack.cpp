/*
 * Moves trashed items back to where they came from. run looks up the origins, has missing parent
 * folders made on another thread, and queues one move job for the items whose folder is ready.
 * When that job finishes, the folders made for it that stayed empty are removed. Items without a
 * known origin and items whose folder could not be made are left out of the job and reported in
 * the window.
 */
#include "Browser/PutBack.h"

#include "Files/FileStatus.h"
#include "History/OperationLog.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"
#include "Queue/TransferJob.h"
#include "Queue/TransferQueue.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QPointer>

namespace vf::PutBack {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("PutBack", text, comment);
}

bool existsAt(const URL& url)
{
    return FileStatus::ofPath(url.path()).has_value();
}

// After the job, whatever its outcome: folders made for it that stayed empty go. The records
// of items that left their trash folder went with each item, in the job: a second removal here,
// later, could take the record of a new item trashed under the same name meanwhile.
QCoro::Task<void> settle(std::shared_ptr<CreatedFolders> folders)
{
    co_await folders->removeEmpty();
}

} // namespace

std::vector<URL> missingFolders(const URL& folder)
{
    std::vector<URL> missing;
    // Walks up until a folder exists, putting each missing one in front so that parents are made
    // before their children. If only /a exists, /a/b/c gives /a/b, then /a/b/c.
    for (URL at = folder.lexicallyStandardized(); at.path() != "/" && !existsAt(at); at = at.deletingLastPathComponent())
        missing.insert(missing.begin(), URL::fileURL(at.path(), true));
    return missing;
}

Folders makeFoldersNow(const std::vector<URL>& items, const std::map<URL, URL>& origins)
{
    Folders result;
    for (const URL& item : items) {
        const auto origin = origins.find(item);
        // Skipped without a failure; run collects these items itself for the unknown-origin alert.
        if (origin == origins.end())
            continue;
        const URL folder = origin->second.deletingLastPathComponent().lexicallyStandardized();
        // Checked anew for each item: once the first item's folder is made, a second item from the
        // same folder finds it there, and it is not recorded twice.
        if (!existsAt(folder)) {
            const std::vector<URL> missing = missingFolders(folder);
            CreatedFolders::MadeFolders made = CreatedFolders::makeNow(missing, false, true, {});
            // Taken over before the failure check, so folders made ahead of a failure are recorded
            // as well.
            result.made.insert(result.made.end(), made.made.begin(), made.made.end());
            if (!made.failures.empty()) {
                // One failure per item, with the code of the first folder that failed; the item
                // gets no move.
                result.failures.push_back(CommandAlerts::failure(item, std::make_exception_ptr(PosixError(made.failures.front().code))));
                continue;
            }
        }
        result.moves.push_back(TransferMove {item, origin->second});
    }
    return result;
}

std::optional<Alert> unknownOriginAlert(const std::vector<URL>& items)
{
    if (items.empty())
        return std::nullopt;
    if (items.size() == 1)
        return Alert {tr("VellFiles doesn’t know where “%1” came from.").arg(displayString(items.front().lastPathComponent())),
                      tr("Where it was isn’t recorded. You can drag it where you want."), {}};
    return Alert {tr("VellFiles doesn’t know where %1 of these items came from.", "plural").arg(qint64(items.size())),
                  tr("Where they were isn’t recorded. You can drag them where you want."), {}};
}

QCoro::Task<void> run(std::vector<URL> items, TransferQueue& transfers, UndoManager* undoManager,
                      std::shared_ptr<AlertWindow> givenWindow, ConflictResolver conflicts, CommandAlerts alerts,
                      Trash::RecordReader records)
{
    // The queue, the undo manager and the window may all go away while this coroutine is
    // suspended, so it holds them weakly.
    const QPointer<TransferQueue> queue(&transfers);
    const QPointer<UndoManager> undo(undoManager);
    const std::weak_ptr<AlertWindow> window(givenWindow);
    // The parameter lives in the coroutine frame and would otherwise keep the window alive until
    // the end.
    givenWindow.reset();
    // Copies the entries before the first suspension, so the lookup does not need the queue, which
    // may be gone by then.
    std::vector<OperationLog::Entry> entries;
    for (const auto& entry : transfers.history().entries())
        entries.push_back(*entry);
    Trash::MovedFrom history = [entries = std::move(entries)](const std::vector<URL>& urls) {
        return OperationLog::movedFrom(urls, entries);
    };

    const std::map<URL, URL> origins = co_await Trash::originalLocations(items, std::move(history), std::move(records));
    auto work = [items, origins] { return makeFoldersNow(items, origins); };
    Folders folders = co_await OwnThread::run(std::move(work));

    if (!folders.moves.empty() && queue) {
        auto created = CreatedFolders::create();
        created->record(folders.made);
        const auto job = queue->enqueue(std::move(folders.moves), std::nullopt, TransferMode::move, std::nullopt, undo,
                                        std::move(conflicts), true, tr("Put Back"), {}, created);
        // The callback cannot wait for a coroutine, so the cleanup is spawned as a task of its
        // own; sharing the folder record keeps it alive until then.
        if (job)
            job->onFinish = [created](TransferJob&) { spawn(settle(created), "putBack"); };
    }

    // The moves are already queued here, so a closed or hidden window suppresses only the alerts.
    const std::shared_ptr<AlertWindow> shown = window.lock();
    if (!shown || !shown->isVisible())
        co_return;
    std::vector<URL> unknown;
    // Uses the same origins map as the moves, so an item is not both moved and listed as unknown.
    for (const URL& item : items) {
        if (!origins.contains(item))
            unknown.push_back(item);
    }
    if (auto alert = unknownOriginAlert(unknown); alert && alerts.ask)
        alerts.ask(shown, std::move(*alert), [](int) {});
    if (!folders.failures.empty() && alerts.report)
        alerts.report(std::move(folders.failures), CommandAlerts::FailedAction::putBack, shown);
}

} // namespace vf::PutBack
