#pragma once

#include "Window/Destination.h"

#include <QPointer>
#include <QString>

namespace vf {

class BrowserWindowController;
class Pane;

// Which window, pane and search the filter editor was opened for: a new query is applied only
// while the pane still shows that search, active, in a window that is open and free.
struct SearchFilterContext {
    QPointer<BrowserWindowController> owner;
    // Compared with the owner's panes before it is used: the pane may be gone.
    const Pane* pane = nullptr;
    Destination destination;
    int revision = 0;

    // Whether the query was applied: an empty one leaves the search, any other is searched.
    bool apply(const QString& query) const;
};

} // namespace vf
