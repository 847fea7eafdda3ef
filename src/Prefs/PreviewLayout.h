#pragma once

#include <QSizeF>

#include <optional>

namespace vf::PreviewLayout {

// Lengths in points.
inline constexpr QSizeF defaultSize{1000, 640};
inline constexpr QSizeF minimumSize{720, 420};
inline constexpr double browserMinimum = 280;
inline constexpr double detailMinimum = 320;
inline constexpr double defaultBrowserFraction = 0.4;

// Widths of the preview list's columns; an optional column that does not fit is none.
struct Columns {
    double name = 0;
    double size = 0;
    std::optional<double> kind;
    std::optional<double> date;

    friend bool operator==(const Columns&, const Columns&) = default;
};

// Both sides finite and greater than 0.
bool validSize(QSizeF size);
// The requested size (default when none or invalid) grown to the minimum, then cut to the
// available space (default when invalid): a screen smaller than the minimum wins.
QSizeF contentSize(std::optional<QSizeF> requested, QSizeF available);
// The browser column's width: at least 280, and the detail pane keeps 320 when the width allows both.
double browserWidth(double width, double fraction);
// Which optional columns fit; the date column is given up last.
Columns columns(double width, double spacing, double size, double kind, double date);

} // namespace vf::PreviewLayout
