#pragma once

#include "Platform/AlertWindow.h"

#include <QString>

#include <memory>

namespace vf {

// Says why something the user started in a pane did not happen: as a sheet on its window, or over
// the sheet the window already shows; nothing once the window is gone or hidden. Main thread.
inline void tellOnPaneWindow(const std::shared_ptr<AlertWindow>& window, const QString& message)
{
    if (!window || !window->isVisible())
        return;
    Alert alert {message, {}, {}};
    if (!window->hasSheet())
        window->showSheet(std::move(alert), [](int) {});
    else
        window->runModal(std::move(alert));
}

} // namespace vf
