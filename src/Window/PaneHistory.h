#pragma once

#include "Window/Destination.h"
#include "Window/HistoryDirection.h"

#include <optional>
#include <vector>

namespace vf {

// One pane's back and forward lists. The current destination is in neither list; it is the
// pane's own. Nothing is folded here: callers standardize folder URLs first.
class PaneHistory {
public:
    // Oldest first; the last element is where Back returns to.
    std::vector<Destination> back;
    // Farthest first; the last element is where Forward returns to.
    std::vector<Destination> forward;

    // A recorded move from `current` to `to`: a real change pushes `current` onto `back` and
    // empties `forward`; a move to the same destination changes nothing.
    void record(const Destination& current, const Destination& to);

    // The pane landed at `destination` instead of where it was sent: when Back would lead to
    // that same place, the entry is dropped.
    void arrived(const Destination& destination);

    // One step in the direction: the destination to show, with `current` moved onto the other
    // list; none (and nothing changed) when the list of that direction is empty.
    std::optional<Destination> step(HistoryDirection direction, const Destination& current);

    // The history as it is saved: each list cut to its last SavedNavigation::limit entries.
    PaneHistory savedPortion() const;

    friend bool operator==(const PaneHistory&, const PaneHistory&) = default;
};

} // namespace vf
