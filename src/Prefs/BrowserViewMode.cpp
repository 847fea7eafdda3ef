/*
 * Translates a view mode between its stored number, its toolbar segment and its shortcut digit,
 * and supplies its texts and symbol. The texts come from a table indexed by the stored number,
 * while segment and digit are positions in the header's two order arrays. The icon grid, for
 * example, is stored as 1, sits in segment 0 and has digit 2.
 */
#include "Prefs/BrowserViewMode.h"

#include <QCoreApplication>

#include <algorithm>

namespace vf::BrowserViewModes {

namespace {

// The source strings for one mode; each comment must match the one passed to translate(), since Qt
// uses it to tell equal texts apart.
struct Texts {
    const char* title;
    const char* titleComment;
    const char* menuTitle;
    const char* menuComment;
    const char* paletteTitle;
    const char* symbol;
};

// By stored value; the comments are those of the translations.
constexpr Texts texts[] = {
    {"List", "View mode: items in a list",
     "as List",
     "View menu command: show items in a list", "View as List", "list.bullet"},
    {"Icons", "View mode: items as icons",
     "as Icons",
     "View menu command: show items as icons", "View as Icons",
     "square.grid.2x2"},
    {"Columns", "View mode: items in columns",
     "as Columns",
     "View menu command: show items in columns", "View as Columns",
     "rectangle.split.3x1"},
    {"Disk Usage",
     "View mode: items as a map of how much space they take",
     "as Disk Usage",
     "View menu command: show items as a map of how much space they take",
     "View as Disk Usage", "square.split.bottomrightquarter"},
    {"Gallery", "View mode: items in a gallery",
     "as Gallery",
     "View menu command: show items in a gallery", "View as Gallery",
     "squares.below.rectangle"},
};

// No bounds check: the mode must be one of the five enumerators, which fromRawValue ensures for
// stored numbers.
const Texts& of(BrowserViewMode mode)
{
    return texts[std::size_t(mode)];
}

} // namespace

std::optional<BrowserViewMode> fromRawValue(long long raw)
{
    // The 4 is the gallery's value, the highest; a new mode needs this bound, the table and both
    // order arrays extended.
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return BrowserViewMode(raw);
}

std::optional<BrowserViewMode> fromSegment(int index)
{
    if (index < 0 || index >= int(segments.size()))
        return std::nullopt;
    return segments[std::size_t(index)];
}

int segment(BrowserViewMode mode)
{
    return int(std::find(segments.begin(), segments.end(), mode) - segments.begin());
}

// The disk usage, stored as 3, is last in the order and gets 5; the gallery, stored as 4, gets 4.
int shortcutDigit(BrowserViewMode mode)
{
    return int(std::find(ordered.begin(), ordered.end(), mode) - ordered.begin()) + 1;
}

QString title(BrowserViewMode mode)
{
    return QCoreApplication::translate("BrowserViewMode", of(mode).title, of(mode).titleComment);
}

QString menuTitle(BrowserViewMode mode)
{
    return QCoreApplication::translate("BrowserViewMode", of(mode).menuTitle, of(mode).menuComment);
}

QString paletteTitle(BrowserViewMode mode)
{
    return QCoreApplication::translate("BrowserViewMode", of(mode).paletteTitle);
}

const char* symbol(BrowserViewMode mode)
{
    return of(mode).symbol;
}

} // namespace vf::BrowserViewModes
