/*
 * Asks before erasing the trash, then erases it. start() spawns startIn(), which finds the folders
 * on a thread of their own, counts their contents and hands run() the counts with a closure that
 * empties those same folders. run() only puts the question and ends; the answer's callback spawns
 * emptyIn(), which erases, announces the change and reports what failed.
 */
#include "App/EmptyTrash.h"

#include "BrowserView/WidgetAlertWindow.h"
#include "BrowserView/WidgetCommandAlerts.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"
#include "Support/Sounds.h"

#include <QCoreApplication>
#include <QLocale>

namespace vf::EmptyTrash {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("EmptyTrash", text, comment);
}

// Holds the window weakly, so erasing does not keep it alive; if it is gone by the end, lock()
// gives null and the failures are reported without a window.
QCoro::Task<void> emptyIn(std::weak_ptr<AlertWindow> window, CommandAlerts alerts, Empty empty)
{
    const Trash::Emptied emptied = co_await empty();
    if (emptied.removed > 0)
        Sounds::emptiedTrash();
    // Posted even when nothing was removed or some items failed, and before the early return, so
    // listeners hear of partial results too.
    NotificationCenter::shared().post(QString::fromLatin1(Trash::kTrashChanged));
    if (emptied.failures.empty() || !alerts.report)
        co_return;
    std::vector<CommandAlerts::Failure> failures;
    for (const Trash::Failure& failure : emptied.failures)
        failures.push_back(CommandAlerts::failure(failure.url, std::make_exception_ptr(PosixError(failure.code))));
    alerts.report(std::move(failures), CommandAlerts::FailedAction::deleteItems, window.lock());
}

QCoro::Task<void> startIn(std::shared_ptr<AlertWindow> window)
{
    auto list = [] { return Trash::folders(); };
    std::vector<URL> folders = co_await OwnThread::run(std::move(list));
    // Counted before the list is moved into the closure below; swapping the two would count an
    // empty list.
    std::vector<Trash::Contents> contents = co_await Trash::contentsOf(folders);
    // Only the folders the confirmation counted are emptied.
    Empty empty = [folders = std::move(folders)] { return Trash::empty(folders); };
    co_await run(std::move(window), widgetCommandAlerts(), std::move(contents), std::move(empty));
}

} // namespace

std::optional<Alert> confirmation(const std::vector<Trash::Contents>& contents)
{
    // Counts of 3, 0 and 2 give a total of 5 and two holding disks, so the text lists "3 on" the
    // first and "2 on" the third. With a single holding disk the list is left out.
    std::vector<const Trash::Contents*> holding;
    qint64 total = 0;
    for (const Trash::Contents& disk : contents) {
        if (disk.count > 0) {
            holding.push_back(&disk);
            total += disk.count;
        }
    }
    if (total < 1)
        return std::nullopt;
    Alert alert;
    alert.message = total == 1 ? tr("Permanently erase the item in the Trash?")
                               : tr("Permanently erase the %1 items in the Trash?", "plural").arg(total);
    if (holding.size() < 2) {
        alert.informativeText = tr("You can’t undo this action.");
    } else {
        QStringList phrases;
        for (const Trash::Contents* disk : holding)
            phrases << tr("%1 on “%2”", "plural").arg(disk->count).arg(disk->disk);
        alert.informativeText =
            tr("%1. You can’t undo this action.",
               "A list of how many items each disk’s Trash holds, e.g. 3 on “Macintosh HD” and 2 on “Backup”")
                .arg(QLocale().createSeparatedList(phrases));
    }
    // run() erases on index 0, so the order of the buttons is part of the contract.
    alert.buttons = {tr("Empty Trash"), tr("Cancel")};
    alert.destructiveButton = 0;
    alert.cancelButton = 1;
    return alert;
}

Alert emptyAlert()
{
    return Alert {tr("The Trash is empty."), QString(), {}};
}

QCoro::Task<void> run(std::shared_ptr<AlertWindow> window, CommandAlerts alerts, std::vector<Trash::Contents> contents,
                      Empty empty)
{
    // With no way to ask, nothing is erased.
    if (!alerts.ask)
        co_return;
    std::optional<Alert> question = confirmation(contents);
    if (!question) {
        alerts.ask(std::move(window), emptyAlert(), [](int) {});
        co_return;
    }
    // The window is held until the command ends.
    auto response = [window, alerts, empty = std::move(empty)](int button) {
        // Any other index, Cancel included, erases nothing.
        if (button == 0)
            spawn(emptyIn(window, alerts, empty), "emptyTrash");
    };
    alerts.ask(std::move(window), std::move(*question), std::move(response));
}

void start(QWidget* keyWindow)
{
    std::shared_ptr<AlertWindow> window;
    if (keyWindow)
        window = std::make_shared<WidgetAlertWindow>(keyWindow);
    spawn(startIn(std::move(window)), "emptyTrash");
}

} // namespace vf::EmptyTrash
