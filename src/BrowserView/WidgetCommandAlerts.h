#pragma once

#include "Browser/CommandAlerts.h"
#include "Transfers/TransferConflict.h"

#include <memory>

class QWidget;

namespace vf {

class IconCache;

// The file commands' alerts through the program's presenter (a sheet on a visible window without
// one, else application-modal) and its failure alert. Main thread only.
CommandAlerts widgetCommandAlerts();
// The conflict sheet on the window of an alert window made over a widget, its icons from `icons`.
ConflictResolver conflictSheet(const std::shared_ptr<AlertWindow>& window, IconCache& icons);
// The widget behind an alert window made over one; none otherwise.
QWidget* widgetOf(const std::shared_ptr<AlertWindow>& window);

} // namespace vf
