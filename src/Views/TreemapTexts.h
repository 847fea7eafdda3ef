#pragma once

#include "Views/FileKindGroup.h"
#include "Views/Treemap.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vf {

// The words of the disk-usage map: tile descriptions and the legend's summary.
namespace TreemapTexts {

// A share of the folder as a percentage in the user's locale: one fraction digit below 10 %.
QString share(double fraction);
// Name, size and share, kind; or count, size and share for the other tile.
QString description(const TreemapTile& tile, std::int64_t totalBytes, const QString& separator);
// "Other · 12 items".
QString otherLabel(int count);
FileKindGroup kindOf(const TreemapItem& item);

// What the legend shows; two equal values show the same.
struct LegendShown {
    struct Row {
        FileKindGroup group;
        std::int64_t bytes;
        friend bool operator==(const Row&, const Row&) = default;
    };
    std::vector<Row> groups;   // largest first
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    std::int64_t pending = 0;       // still being measured
    std::int64_t unmeasured = 0;    // folders privacy keeps from being measured
    bool allocated = false;
    std::int64_t unavailable = 0;   // without a complete size, not counting the unmeasured ones
    std::int64_t unavailableRaw = 0;

    friend bool operator==(const LegendShown&, const LegendShown&) = default;
};

LegendShown legendShown(const std::vector<TreemapItem>& items, std::int64_t total, std::int64_t unmeasured,
                        bool allocated);
QString legendSummary(const LegendShown& shown);
// "Legend: <kinds>. <summary>" for assistive technology.
QString legendAccessibleText(const LegendShown& shown);

// How the legend's row fits a width: entries go from the end (never the first) before the
// summary is cut, and the summary is cut at its head only when the first entry alone fills the row.
struct LegendFit {
    std::size_t entries = 0;
    double summaryWidth = 0;
    friend bool operator==(const LegendFit&, const LegendFit&) = default;
};
LegendFit fitLegend(const std::vector<double>& entryWidths, double summaryWidth, double spinnerWidth, double width);

} // namespace TreemapTexts

} // namespace vf
