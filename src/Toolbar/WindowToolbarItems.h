#pragma once

#include "Toolbar/ToolbarItem.h"

#include <QPointer>

namespace vf {

// A window's handles on the special items of its toolbar, set as the toolbar makes them and
// cleared as they leave it. Main thread only.
class WindowToolbarItems final {
public:
    QPointer<ToolbarItem> pathBar;
    QPointer<SearchToolbarItem> search;
    QPointer<ToolbarItemGroup> viewMode;
    QPointer<ToolbarItemGroup> sidebarMode;
    QPointer<ToolbarItem> dualPane;

    // Keeps the item in the field its identifier names; a field whose kind the item is not of
    // becomes empty. Items of other identifiers are ignored.
    void adopt(ToolbarItem* item);
    // Clears every field that holds exactly this item.
    void forget(const ToolbarItem* item);
};

} // namespace vf
