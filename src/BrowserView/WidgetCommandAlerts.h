#pragma once

#include "Browser/CommandAlerts.h"

namespace vf {

// The file commands' alerts as message boxes: a sheet on a visible window without a sheet,
// else an application-modal box (open(), never exec()), whose answer still reaches the command.
// Failures are listed in one box, up to five lines. Main thread only.
CommandAlerts widgetCommandAlerts();

} // namespace vf
