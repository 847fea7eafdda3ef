#pragma once

#include <QString>

#include <span>
#include <vector>

namespace vf {

class FileEntry;
class ListingModel;

// The columns of a pane's list, declared once: everything else (model columns, cells, header,
// menu, fitting) derives from this table, one row per column.
class ListColumns {
public:
    struct Column {
        const char* identifier;   // also the settings key of an optional column
        const char* title;        // translated in the "ListColumn" context
        int width;
        int minimumWidth;
        Qt::Alignment alignment;  // of the header and of the cells
        const char* sortKey;
        bool ascending;
        bool optional;
        bool isDate;              // drawn shorter when narrow
        bool cutsAtItsEnd;        // a word or figure, cut at its end rather than in its middle
        int shrinkRank;           // the order in which too wide columns shrink, from 1; 0 never
        QString (*text)(const ListingModel& model, const FileEntry& entry, QLatin1String identifier);
    };

    static constexpr int nameColumn = 0;
    // Space between cells; Qt's tree view draws its cells edge to edge.
    static constexpr int spacing = 0;

    static std::span<const Column> all();
    static int count() { return static_cast<int>(all().size()); }
    static int indexOf(const QString& identifier);   // -1 when unknown
    static QString title(int column);

    // The width the Name column gets so the other visible columns fill the available width.
    static int fittedNameWidth(int available, const std::vector<int>& otherWidths);
    // Shrinks visible columns (in place) when their widths overflow `available`: Kind first,
    // Name last, Size never, none below its minimum. Hidden columns are given as width -1.
    static void fitToWidth(int available, std::vector<int>& widths);
    // Hands width that became free back (in place): first to columns that were shrunk, up to
    // their own width (times `textScale`, see below) and the last shrunk first, then the rest
    // to the Name column.
    static void growToWidth(int available, std::vector<int>& widths, double textScale = 1);
    // A column's own width at a text scale: the widths are made for text of the application's
    // font, and larger text needs them as much wider.
    static int scaledWidth(int column, double textScale);
};

} // namespace vf
