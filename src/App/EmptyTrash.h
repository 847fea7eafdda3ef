#pragma once

#include "Browser/CommandAlerts.h"
#include "Trash/Trash.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The application's Empty Trash command: one confirmation counting the items of every disk's
// Trash (per disk when more than one holds any; Return cancels), then everything goes, records
// and size caches included, and "VellFilesTrashChanged" is posted. Main thread.
namespace vf::EmptyTrash {

using Empty = std::function<QCoro::Task<Trash::Emptied>()>;

// The confirmation for what the trash folders hold; none when they hold nothing.
std::optional<Alert> confirmation(const std::vector<Trash::Contents>& contents);
Alert emptyAlert();

// Asks on the window (none: application-modal) and empties on "Empty Trash".
QCoro::Task<void> run(std::shared_ptr<AlertWindow> window, CommandAlerts alerts,
                      std::vector<Trash::Contents> contents, Empty empty);
// The command: reads the trash folders off the main thread and asks on the key window.
void start(QWidget* keyWindow);

} // namespace vf::EmptyTrash
