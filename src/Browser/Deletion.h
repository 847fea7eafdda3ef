#pragma once

#include "Browser/CommandAlerts.h"
#include "Copies/CopyProviders.h"
#include "Files/ChosenFile.h"
#include "Files/RemovalVolume.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Removal of local items for good, skipping the Trash, after one confirmation: the items are
// planned and pinned on a thread of their own, asked about on the main thread, and removed off
// it. Not undoable and not recorded in the history.
namespace vf {
class NotificationCenter;
}

namespace vf::Deletion {

// One candidate pinned at planning time, or the error of pinning it.
struct Request {
    URL url;
    std::shared_ptr<const ChosenFile> chosen;
    std::exception_ptr error;
};

struct Plan {
    std::vector<URL> candidates;
    std::vector<URL> refused;
    std::vector<Request> choices;   // one per candidate, in order
    std::optional<RemovalVolume::Refusal> readOnlyRefusal;
};

// Whether the user may change the folder an item is in (access(2) asking for write).
using ParentAccess = std::function<bool(const URL& item)>;
bool mayChangeParent(const URL& item);

// Plans on the calling thread (blocks).
Plan planNow(const std::vector<URL>& items, const CopyProviders& copies,
             const RemovalVolume::Classifier& volume = &RemovalVolume::read,
             const ParentAccess& access = &mayChangeParent);
// Plans on a thread of its own.
QCoro::Task<Plan> plan(std::vector<URL> items, CopyProviders copies,
                       RemovalVolume::Classifier volume = &RemovalVolume::read);

// The alert for a plan: an explanation (no buttons) when nothing may be deleted, else the
// confirmation ("Delete", destructive, then "Cancel", which answers Return); none when the plan
// is empty.
std::optional<Alert> alertFor(const Plan& plan, bool noTrash);

// Removes the pinned items off the main thread, every one attempted; the failures in request
// order. A removed item that lay directly in a trash folder takes its record with it.
QCoro::Task<std::vector<CommandAlerts::Failure>> deleteAll(std::vector<Request> requests);
std::vector<CommandAlerts::Failure> deleteAllNow(const std::vector<Request>& requests);

// The whole sequence, started on the main thread and returning at once. With a window given, it
// ends silently when the window has gone or is hidden by the time the plan is made. `then` runs
// only after a confirmed removal, before the failures are reported. A removal in the Trash is
// posted on `notifications`.
void confirm(std::vector<URL> items, std::shared_ptr<AlertWindow> window, bool noTrash, CopyProviders copies,
             CommandAlerts alerts, NotificationCenter& notifications, std::function<void()> then);

// The asking and what follows, for a plan made.
void ask(Plan plan, std::shared_ptr<AlertWindow> window, bool noTrash, CommandAlerts alerts,
         NotificationCenter& notifications, std::function<void()> then);

} // namespace vf::Deletion
