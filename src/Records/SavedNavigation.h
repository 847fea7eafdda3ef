#pragma once

#include "Records/SavedDestination.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cstddef>
#include <optional>
#include <vector>

namespace vf {

// The saved form of one pane's navigation (with a workspace or the session of windows). Both
// lists end with the entry nearest to the current destination.
struct SavedNavigation {
    // Each saved history list keeps at most this many of its latest entries; the lists in a
    // running pane are not limited.
    static constexpr std::size_t limit = 100;

    std::optional<SavedDestination> current {};
    std::vector<SavedDestination> back {};      // oldest first: the last is where Back returns to
    std::vector<SavedDestination> forward {};   // farthest first: the last is where Forward goes

    // "back" and "forward" are always written, "current" only when present.
    QJsonObject toJson() const;
    // Never fails: a missing or mistyped list is empty, and a list longer than `limit` keeps its
    // last `limit` entries.
    static SavedNavigation fromJson(const QJsonValue& value);

    friend bool operator==(const SavedNavigation&, const SavedNavigation&) = default;
};

} // namespace vf
