/*
 * Moves destinations between the two lists of a pane's history, both used as stacks whose top is
 * the last element.
 */
#include "Window/PaneHistory.h"

#include "Records/SavedNavigation.h"

#include <algorithm>

namespace vf {

namespace {

std::vector<Destination> lastEntries(const std::vector<Destination>& list, std::size_t count)
{
    // Capped at the list's size so the start iterator cannot pass its beginning; with a count of
    // 100, a list of 130 loses its 30 oldest entries.
    const auto keep = std::min(list.size(), count);
    return {list.end() - static_cast<std::ptrdiff_t>(keep), list.end()};
}

} // namespace

void PaneHistory::record(const Destination& current, const Destination& to)
{
    if (to == current)
        return;
    back.push_back(current);
    forward.clear();
}

void PaneHistory::arrived(const Destination& destination)
{
    // With A on top of the back list, a pane sent to B that lands on A would otherwise need a Back
    // that leads nowhere new.
    if (!back.empty() && back.back() == destination)
        back.pop_back();
}

std::optional<Destination> PaneHistory::step(HistoryDirection direction, const Destination& current)
{
    const bool backward = direction == HistoryDirection::back;
    auto& from = backward ? back : forward;
    auto& to = backward ? forward : back;
    if (from.empty())
        return std::nullopt;
    // With back [A, B] and current C, a step back returns B and leaves back [A] and C last in
    // forward.
    Destination target = std::move(from.back());
    from.pop_back();
    to.push_back(current);
    return target;
}

PaneHistory PaneHistory::savedPortion() const
{
    return PaneHistory {lastEntries(back, SavedNavigation::limit), lastEntries(forward, SavedNavigation::limit)};
}

} // namespace vf
