/*
 * Holds the list's columns in one compile-time table and does the width arithmetic on it. Lookups,
 * titles and cell texts read the table by column number, which is also the section number in the
 * header. The order in which columns shrink is derived from the ranks in the table; fitting walks
 * it forwards and growing walks it backwards, so the last column to give up width is the first to
 * get it back. Width vectors are indexed like the table, with -1 for a hidden column.
 */
#include "BrowserView/ListColumns.h"

#include "BrowserView/ListingModel.h"
#include "Model/FileEntry.h"
#include "Prefs/ListColumn.h"
#include "Platform/URL.h"
#include "Support/Format.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace vf {
namespace {

constexpr Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

// The cells' texts, by column.
namespace cells {

using Entry = const FileEntry&;
using Model = const ListingModel&;

// These functions share one signature so that a table row can hold a plain pointer to any of them.
// The identifier matters only to media(), which serves several columns and needs it to tell them
// apart.
QString name(Model model, Entry entry, QLatin1String) { return entry.listName(model.showsExtensions()); }
QString modified(Model model, Entry entry, QLatin1String) { return model.dateText(entry.modified()); }
QString created(Model model, Entry entry, QLatin1String) { return model.dateText(entry.created()); }
QString added(Model model, Entry entry, QLatin1String) { return model.dateText(entry.added()); }
QString size(Model model, Entry entry, QLatin1String) { return model.sizeText(entry); }
QString kind(Model, Entry entry, QLatin1String) { return entry.kind(); }
QString tags(Model model, Entry entry, QLatin1String) { return model.tagsText(entry); }
QString extension(Model, Entry entry, QLatin1String) { return displayString(entry.url().pathExtension()); }
QString media(Model model, Entry entry, QLatin1String id) { return model.mediaText(entry, id); }
QString location(Model, Entry entry, QLatin1String)
{
    return Format::tildePath(entry.url().deletingLastPathComponent());
}

} // namespace cells

using CellText = QString (*)(const ListingModel&, const FileEntry&, QLatin1String);

// A column the list always has: identifier (also its sort key), title, width, minimum width,
// alignment, ascending, date, cut at its end, shrink rank, cell text.
constexpr ListColumns::Column fixedColumn(const char* identifier, const char* title, int width, int minimumWidth,
                                    Qt::Alignment alignment, bool ascending, bool isDate, bool cutsAtItsEnd,
                                    int shrinkRank, CellText text)
{
    return {identifier, title, width, minimumWidth, alignment, identifier, ascending, false,
            isDate,     cutsAtItsEnd, shrinkRank, text};
}

// An optional column: its identifier (the settings key, also its sort key), title and first sort
// direction are its row of the settings' table; then width, minimum width, alignment, date, cut
// at its end, shrink rank and cell text.
constexpr ListColumns::Column settingsColumn(ListColumn::Value column, int width, int minimumWidth, Qt::Alignment alignment,
                                       bool isDate, bool cutsAtItsEnd, int shrinkRank, CellText text)
{
    // Indexes the settings' table by the enumerator's value, so that table must keep the order of
    // the enumerators.
    const ListColumn::Facts& facts = ListColumn::table()[static_cast<std::size_t>(column)];
    return {facts.rawValue, facts.title, width, minimumWidth, alignment, facts.rawValue, facts.ascending, true,
            isDate,         cutsAtItsEnd, shrinkRank, text};
}

// The position of a row is its column number everywhere: Name must stay first to match nameColumn.
// Ranks need not follow the row order.
constexpr ListColumns::Column table[] {
    fixedColumn("name", QT_TRANSLATE_NOOP("ListColumn", "Name"), 340, 160, left, true, false, false, 12, &cells::name),
    settingsColumn(ListColumn::modified, 170, 110, left, true, true, 11, &cells::modified),
    settingsColumn(ListColumn::created, 170, 110, left, true, true, 10, &cells::created),
    settingsColumn(ListColumn::added, 170, 110, left, true, true, 9, &cells::added),
    settingsColumn(ListColumn::size, 84, 60, right, false, true, 0, &cells::size),
    settingsColumn(ListColumn::kind, 150, 80, left, false, true, 1, &cells::kind),
    settingsColumn(ListColumn::tags, 150, 80, left, false, true, 2, &cells::tags),
    settingsColumn(ListColumn::fileExtension, 84, 60, left, false, false, 4, &cells::extension),
    settingsColumn(ListColumn::dimensions, 130, 80, left, false, true, 5, &cells::media),
    settingsColumn(ListColumn::width, 84, 60, right, false, true, 6, &cells::media),
    settingsColumn(ListColumn::height, 84, 60, right, false, true, 7, &cells::media),
    settingsColumn(ListColumn::duration, 84, 60, right, false, true, 8, &cells::media),
    fixedColumn("location", QT_TRANSLATE_NOOP("ListColumn", "Where"), 220, 100, left, true, false, false, 3, &cells::location),
};

// A row without its identifier, title or cell text does not build.
static_assert([] {
    for (const ListColumns::Column& column : table)
        if (!column.identifier || !column.title || !column.sortKey || !column.text)
            return false;
    return true;
}());

// Every column of the settings has exactly one row here, and no other row is optional: a column
// added to the settings' table and not here (or here twice) does not build.
static_assert([] {
    std::size_t optionalRows = 0;
    for (const ListColumns::Column& column : table)
        optionalRows += column.optional;
    for (const ListColumn::Facts& facts : ListColumn::table()) {
        int rows = 0;
        // Compared as string views so that the characters count, not the addresses of the
        // literals.
        for (const ListColumns::Column& column : table)
            rows += column.optional && std::string_view(column.identifier) == std::string_view(facts.rawValue);
        if (rows != 1)
            return false;
    }
    return optionalRows == ListColumn::table().size();
}(), "every settings column needs exactly one row in the list's table");

// The columns that shrink, by their rank (Kind first, Name last); Size never does.
constexpr auto shrinkOrder = [] {
    constexpr std::size_t shrinking = [] {
        std::size_t count = 0;
        for (const ListColumns::Column& column : table)
            count += column.shrinkRank > 0;
        return count;
    }();
    std::array<int, shrinking> order {};
    std::size_t next = 0;
    // Takes the ranks upwards from 1 until each shrinking row is placed. A gap in the ranks costs
    // one more pass, and equal ranks go in table order. With the table above, the order starts
    // with Kind, Tags and Where and ends with Created, Modified and Name.
    for (int rank = 1; next < shrinking; ++rank)
        for (std::size_t i = 0; i < std::size(table); ++i)
            if (table[i].shrinkRank == rank)
                order[next++] = static_cast<int>(i);
    return order;
}();

// How many columns are shown (width not -1) and their total width.
std::pair<int, int> shownWidths(const std::vector<int>& widths)
{
    int visible = 0;
    int sum = 0;
    for (const int w : widths) {
        // A width of 0 still counts as shown; only a negative one means hidden.
        if (w >= 0) {
            ++visible;
            sum += w;
        }
    }
    return {visible, sum};
}

} // namespace

std::span<const ListColumns::Column> ListColumns::all()
{
    return table;
}

int ListColumns::indexOf(const QString& identifier)
{
    for (std::size_t i = 0; i < std::size(table); ++i) {
        if (identifier == QLatin1String(table[i].identifier))
            return static_cast<int>(i);
    }
    return -1;
}

QString ListColumns::title(int column)
{
    if (column < 0 || column >= count())
        return {};
    // Translated at each call, since the table holds only the source text marked for translation.
    return QCoreApplication::translate("ListColumn", table[static_cast<std::size_t>(column)].title);
}

int ListColumns::fittedNameWidth(int available, const std::vector<int>& otherWidths)
{
    int others = 0;
    for (const int w : otherWidths)
        others += w;
    // With 900 available and other columns of 170, 84 and 150, Name gets 496. With 500 available
    // the rest would be 96, so Name keeps its minimum of 160 and the columns overflow the list.
    const int width = available - others - spacing * (static_cast<int>(otherWidths.size()) + 1);
    return std::max(width, table[nameColumn].minimumWidth);
}

void ListColumns::fitToWidth(int available, std::vector<int>& widths)
{
    const auto [visible, sum] = shownWidths(widths);
    // Take Name 340, Modified 170, Size 84 and Kind 150 in a list 640 wide: the overflow is 744 -
    // 640 = 104. Kind gives 70 and stops at its minimum of 80, then Modified gives the remaining
    // 34 and ends at 136. Name and Size are untouched.
    int overflow = spacing * (visible + 1) + sum - available;
    // An overflow of a single unit is tolerated and leaves the widths alone.
    if (overflow <= 1)
        return;
    for (const int index : shrinkOrder) {
        if (overflow <= 0)
            break;
        if (static_cast<std::size_t>(index) >= widths.size() || widths[static_cast<std::size_t>(index)] < 0)
            continue;
        int& width = widths[static_cast<std::size_t>(index)];
        // A column already below its minimum yields a negative amount and is skipped, not widened.
        // If the columns all reach their minimum, the rest of the overflow remains.
        const int shrink = std::min(width - table[static_cast<std::size_t>(index)].minimumWidth, overflow);
        if (shrink > 0) {
            width -= shrink;
            overflow -= shrink;
        }
    }
}

int ListColumns::scaledWidth(int column, double textScale)
{
    if (column < 0 || column >= count())
        return 0;
    // A scale below 1 counts as 1, so columns never start narrower than the table says. Size at
    // 1.25 becomes 84 * 1.25 = 105.
    return int(std::lround(table[static_cast<std::size_t>(column)].width * std::max(textScale, 1.0)));
}

void ListColumns::growToWidth(int available, std::vector<int>& widths, double textScale)
{
    const auto [visible, sum] = shownWidths(widths);
    // Continuing the example of fitToWidth(), the list widens from 640 to 800 and 160 is free.
    // Modified takes 34 to return to 170, Kind takes 70 to return to 150, and Name receives the
    // last 56. A negative amount means the columns overflow, and nothing changes.
    int free = available - spacing * (visible + 1) - sum;
    for (auto it = shrinkOrder.rbegin(); it != shrinkOrder.rend() && free > 0; ++it) {
        const int index = *it;
        if (index == nameColumn || static_cast<std::size_t>(index) >= widths.size()
            || widths[static_cast<std::size_t>(index)] < 0)
            continue;
        int& width = widths[static_cast<std::size_t>(index)];
        // A column wider than its own scaled width, as after a drag, gives a negative amount and
        // keeps its width. Size is absent from the shrink order, so it is not grown here either.
        const int grow = std::min(scaledWidth(index, textScale) - width, free);
        if (grow > 0) {
            width += grow;
            free -= grow;
        }
    }
    if (free > 0 && widths.size() > static_cast<std::size_t>(nameColumn) && widths[nameColumn] >= 0)
        widths[nameColumn] += free;
}

} // namespace vf
