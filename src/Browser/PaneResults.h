#pragma once

#include "Prefs/BrowserViewMode.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vf {

class PaneOutline;

// A pane's record of showing search results: the view mode used for results, the folder's icon
// size to restore, what the status line says, and the list column widths changed to make room
// for the "Where" column. Main thread only.
class PaneResults {
public:
    // The total number of matches found (it can exceed the number shown).
    struct Matched {
        std::int64_t total = 0;
        friend bool operator==(const Matched&, const Matched&) = default;
    };
    // A ready-made status line; empty means none.
    struct Summary {
        QString text;
        friend bool operator==(const Summary&, const Summary&) = default;
    };
    using Tally = std::variant<Matched, Summary>;

    static constexpr double dateWidth = 130;
    static constexpr double kindWidth = 120;

    BrowserViewMode mode = BrowserViewMode::list;
    std::optional<double> folderIconSize;
    Tally tally = Matched{0};
    std::vector<std::pair<QString, double>> widthsBefore;

    static bool supports(BrowserViewMode mode);
    QStringList status(std::int64_t shown) const;
    void makeRoomForWhere(PaneOutline& outline);
    void restoreColumns(PaneOutline& outline);
};

} // namespace vf
