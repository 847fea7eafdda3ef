#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vf {

// The ways a pane shows its folder; the values are stored in the preferences.
enum class BrowserViewMode { list = 0, grid = 1, columns = 2, treemap = 3, gallery = 4 };

namespace BrowserViewModes {

// The order of every menu, shortcut and picker: the gallery comes before the disk usage, unlike
// the stored values. A mode's shortcut digit is its position here plus one.
inline constexpr std::array<BrowserViewMode, 5> ordered {
    BrowserViewMode::list, BrowserViewMode::grid, BrowserViewMode::columns, BrowserViewMode::gallery,
    BrowserViewMode::treemap,
};

// The toolbar control's segments, which follow their own order.
inline constexpr std::array<BrowserViewMode, 5> segments {
    BrowserViewMode::grid, BrowserViewMode::list, BrowserViewMode::columns, BrowserViewMode::gallery,
    BrowserViewMode::treemap,
};
std::optional<BrowserViewMode> fromSegment(int index);
// The segment showing a mode.
int segment(BrowserViewMode mode);

// Stored values outside 0...4 name no mode.
std::optional<BrowserViewMode> fromRawValue(long long raw);
// 1 for the list ... 5 for the disk usage.
int shortcutDigit(BrowserViewMode mode);
QString title(BrowserViewMode mode);
QString menuTitle(BrowserViewMode mode);
QString paletteTitle(BrowserViewMode mode);
// The symbol of the mode's picture.
const char* symbol(BrowserViewMode mode);

} // namespace BrowserViewModes

} // namespace vf
