/*
 * Sorts a window's toolbar items into fields by identifier as they arrive, and empties those
 * fields by pointer as they leave, so a caller never needs to know which field an item took.
 */
#include "Toolbar/WindowToolbarItems.h"

#include "Toolbar/BrowserToolbar.h"

namespace vf {

void WindowToolbarItems::adopt(ToolbarItem* item)
{
    if (!item)
        return;
    const QString& identifier = item->identifier();
    if (identifier == QLatin1String(BrowserToolbar::pathBar))
        pathBar = item;
    else if (identifier == QLatin1String(BrowserToolbar::search))
        search = qobject_cast<SearchToolbarItem*>(item);
    else if (identifier == QLatin1String(BrowserToolbar::viewMode))
        viewMode = qobject_cast<ToolbarItemGroup*>(item);
    else if (identifier == QLatin1String(BrowserToolbar::sidebarMode))
        sidebarMode = qobject_cast<ToolbarItemGroup*>(item);
    else if (identifier == QLatin1String(BrowserToolbar::dualPane))
        dualPane = item;
}

void WindowToolbarItems::forget(const ToolbarItem* item)
{
    if (!item)
        return;
    // Compared by pointer, not identifier: if a second search item was adopted before the first is
    // forgotten, the field already holds the second and keeps it.
    if (pathBar.data() == item)
        pathBar = nullptr;
    if (search.data() == item)
        search = nullptr;
    if (viewMode.data() == item)
        viewMode = nullptr;
    if (sidebarMode.data() == item)
        sidebarMode = nullptr;
    if (dualPane.data() == item)
        dualPane = nullptr;
}

} // namespace vf
