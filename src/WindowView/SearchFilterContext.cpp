/*
 * Applies an edited query to the search the filter editor was opened on, or returns false without
 * touching anything.
 */
#include "WindowView/SearchFilterContext.h"

#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneSearch.h"
#include "WindowView/WindowChrome.h"

#include <algorithm>

namespace vf {

bool SearchFilterContext::apply(const QString& query) const
{
    BrowserWindowController* window = owner.data();
    if (!window || !pane || window->isClosed() || window->page().hasSheet() || !window->window())
        return false;
    Pane& active = window->pane();
    const bool isOwn = std::ranges::any_of(window->panes(), [this](const auto& own) { return own.get() == pane; });
    if (&active != pane || !isOwn)
        return false;
    const Destination::Search* search = destination.searchValue();
    // Both must match: an equal destination under another revision is refused too.
    if (active.navigationRevision() != revision || active.destination() != destination || !search)
        return false;
    if (query.isEmpty()) {
        window->search().leaveSearch();
        return true;
    }
    const Destination searched = Destination::search(query, search->scope);
    PaneSearch& runner = window->search().searchOf(active);
    // Order matters: the runner hears of the new search while the pane still shows the old one,
    // and runs only once the pane has navigated to it.
    runner.leave(searched);
    active.navigate(searched);
    window->chrome().updateChrome();
    runner.run();
    return true;
}

} // namespace vf
