/*
 * Deletes items for good in three stages: a worker thread sorts them into candidates and refused
 * ones and pins the candidates, the user is asked, and a worker thread removes what was pinned.
 * Control passes from confirm through confirmIn and plan to ask, and a press of the first button
 * starts removeIn. The pinned requests travel inside the alert's response, so what is removed is
 * what was planned before the question. The window is held weakly between the stages, while the
 * notification centre is held by plain pointer and must outlive them.
 */
#include "Browser/Deletion.h"

#include "FileOps/FileOps+Trash.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"
#include "Trash/Trash.h"

#include <QCoreApplication>

#include <algorithm>

#include <unistd.h>

namespace vf::Deletion {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("Deletion", text, comment);
}

QString nameOf(const URL& url)
{
    return displayString(url.lastPathComponent());
}

QString permissionText()
{
    return tr("Disks, and items in folders you don’t have permission to change, can’t be deleted here.");
}

QCoro::Task<void> confirmIn(std::vector<URL> items, std::weak_ptr<AlertWindow> window, bool hadWindow, bool noTrash,
                            CopyProviders copies, CommandAlerts alerts, NotificationCenter* notifications,
                            std::function<void()> then)
{
    Plan made = co_await plan(std::move(items), std::move(copies));
    std::shared_ptr<AlertWindow> shown = window.lock();
    // A null lock alone is ambiguous: hadWindow separates a window that has gone, which ends the
    // sequence, from a call made without one, which still asks.
    if (hadWindow && (!shown || !shown->isVisible()))
        co_return;
    ask(std::move(made), std::move(shown), noTrash, std::move(alerts), *notifications, std::move(then));
}

QCoro::Task<void> removeIn(std::vector<Request> requests, std::weak_ptr<AlertWindow> window, CommandAlerts alerts,
                           NotificationCenter* notifications, std::function<void()> then)
{
    // Worked out before the requests are moved into deleteAll. The notification depends on this
    // alone, so it is posted even when some of the removals failed.
    const bool inTrash = std::any_of(requests.begin(), requests.end(),
                                     [](const Request& request) { return Trash::isInTrash(request.url); });
    std::vector<CommandAlerts::Failure> failures = co_await deleteAll(std::move(requests));
    if (inTrash)
        notifications->post(QString::fromLatin1(Trash::kTrashChanged));
    if (then)
        then();
    if (!failures.empty() && alerts.report)
        alerts.report(std::move(failures), CommandAlerts::FailedAction::deleteItems, window.lock());
}

} // namespace

bool mayChangeParent(const URL& item)
{
    // Asks about the containing folder, since removing an entry needs write permission there and
    // not on the item. Any failure of access(2), such as a missing folder, also counts as no.
    return ::access(item.deletingLastPathComponent().path().c_str(), W_OK) == 0;
}

Plan planNow(const std::vector<URL>& items, const CopyProviders& copies, const RemovalVolume::Classifier& volume,
             const ParentAccess& access)
{
    Plan plan;
    for (const URL& item : FileOps::outermost(items)) {
        const bool isProtected = FileOps::isWholeDisk(item) || Trash::isTrashAnySpelling(item);
        const std::optional<RemovalVolume::Refusal> refusal = RemovalVolume::refusal({item}, volume);
        // Only the first refusal is kept, and alertFor uses it only when a single item was
        // refused.
        if (refusal && !plan.readOnlyRefusal)
            plan.readOnlyRefusal = refusal;
        // The checks run in order and stop early: a refused volume skips the access check, and a
        // blocked item is not looked up in the copies.
        const bool blocked = refusal || !access(item);
        const bool inCopy = !blocked && copies.contains(item);
        if (blocked || inCopy || isProtected)
            plan.refused.push_back(item);
        else
            plan.candidates.push_back(item);
    }
    for (const URL& candidate : plan.candidates) {
        Request request {candidate, nullptr, nullptr};
        try {
            // A failed pin does not drop the candidate: its error is stored in place of the file,
            // so choices stay parallel to candidates and deleteAllNow reports it later.
            request.chosen = std::make_shared<const ChosenFile>(candidate);
        } catch (...) {
            request.error = std::current_exception();
        }
        plan.choices.push_back(std::move(request));
    }
    return plan;
}

QCoro::Task<Plan> plan(std::vector<URL> items, CopyProviders copies, RemovalVolume::Classifier volume)
{
    // The closure owns its inputs because it runs on another thread after the caller's arguments
    // were moved from.
    auto work = [items = std::move(items), copies = std::move(copies), volume = std::move(volume)] {
        return planNow(items, copies, volume);
    };
    co_return co_await OwnThread::run(std::move(work));
}

std::optional<Alert> alertFor(const Plan& plan, bool noTrash)
{
    const auto candidates = std::int64_t(plan.candidates.size());
    const auto refused = std::int64_t(plan.refused.size());
    // Nothing can be deleted here, so the alerts returned carry no buttons. Two refused items get
    // the general permission text even when a read-only refusal was recorded.
    if (candidates == 0) {
        if (refused == 0)
            return std::nullopt;
        if (refused == 1 && plan.readOnlyRefusal)
            return Alert {plan.readOnlyRefusal->errorDescription(), plan.readOnlyRefusal->recoverySuggestion(), {}};
        if (refused == 1)
            return Alert {tr("“%1” can’t be deleted.").arg(nameOf(plan.refused.front())), permissionText(), {}};
        return Alert {tr("These %1 items can’t be deleted.", "plural").arg(refused), permissionText(), {}};
    }
    Alert alert;
    const QString first = nameOf(plan.candidates.front());
    if (noTrash) {
        alert.message = candidates == 1 ? tr("“%1” will be deleted immediately.").arg(first)
                                        : tr("These %1 items will be deleted immediately.", "plural").arg(candidates);
        alert.informativeText = candidates == 1 ? tr("Its disk has no Trash. You can’t undo this action.")
                                                : tr("Their disk has no Trash. You can’t undo this action.");
    } else {
        alert.message = candidates == 1 ? tr("Delete “%1” immediately?").arg(first)
                                        : tr("Delete these %1 items immediately?", "plural").arg(candidates);
        alert.informativeText = tr("You can’t undo this action.");
    }
    // With two candidates and one refused item, the message counts 2 and this adds that 1 item
    // will stay.
    if (refused > 0)
        alert.informativeText += QLatin1Char(' ')
            + plural(refused, tr("%1 item can’t be deleted and will stay."),
                     tr("%1 items can’t be deleted and will stay.", "plural"))
                  .arg(refused);
    // The order matters: ask treats index 0 as the go-ahead, and the two indexes set below must
    // match these positions.
    alert.buttons = {tr("Delete", "Alert button: delete the items for good, skipping the Trash"), tr("Cancel")};
    alert.destructiveButton = 0;
    alert.cancelButton = 1;
    return alert;
}

std::vector<CommandAlerts::Failure> deleteAllNow(const std::vector<Request>& requests)
{
    std::vector<CommandAlerts::Failure> failures;
    for (const Request& request : requests) {
        // No pinned file means planning failed for this item, so the stored error is reported and
        // nothing is removed.
        if (!request.chosen) {
            failures.push_back(CommandAlerts::failure(request.url, request.error));
            continue;
        }
        try {
            request.chosen->remove();
        } catch (...) {
            failures.push_back(CommandAlerts::failure(request.url, std::current_exception()));
            continue;
        }
        // Reached only after a successful removal, because both failure paths continue with the
        // next request.
        if (Trash::contains(request.url))
            Trash::noteLeft(request.url);
    }
    return failures;
}

QCoro::Task<std::vector<CommandAlerts::Failure>> deleteAll(std::vector<Request> requests)
{
    auto work = [requests = std::move(requests)] { return deleteAllNow(requests); };
    co_return co_await OwnThread::run(std::move(work));
}

void confirm(std::vector<URL> items, std::shared_ptr<AlertWindow> window, bool noTrash, CopyProviders copies,
             CommandAlerts alerts, NotificationCenter& notifications, std::function<void()> then)
{
    const bool hadWindow = window != nullptr;
    // Only a weak reference goes into the task, so planning does not keep the window alive.
    spawn(confirmIn(std::move(items), std::weak_ptr<AlertWindow>(window), hadWindow, noTrash, std::move(copies),
                    std::move(alerts), &notifications, std::move(then)),
          "deleteImmediately");
}

void ask(Plan plan, std::shared_ptr<AlertWindow> window, bool noTrash, CommandAlerts alerts,
         NotificationCenter& notifications, std::function<void()> then)
{
    std::optional<Alert> alert = alertFor(plan, noTrash);
    // Ends without a word for an empty plan or when no question function is set; in both cases
    // nothing is deleted and `then` does not run.
    if (!alert || !alerts.ask)
        return;
    if (plan.candidates.empty()) {
        // A pure explanation: the response ignores its button, so no removal can follow.
        alerts.ask(std::move(window), std::move(*alert), [](int) {});
        return;
    }
    // Taken before window is moved into the question below; the response holds it weakly so that
    // it does not extend the window's life.
    const std::weak_ptr<AlertWindow> weakWindow(window);
    auto response = [requests = std::move(plan.choices), weakWindow, alerts, centre = &notifications,
                     then = std::move(then)](int button) {
        // Any answer but the first button, including -1 for none, leaves the items alone.
        if (button != 0)
            return;
        // The captures are const in this lambda, so the requests are copied; the copies share the
        // same pinned files through their shared pointers.
        spawn(removeIn(requests, weakWindow, alerts, centre, then), "deleteImmediately");
    };
    alerts.ask(std::move(window), std::move(*alert), std::move(response));
}

} // namespace vf::Deletion
