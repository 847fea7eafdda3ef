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

namespace vf {
namespace {

constexpr Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

// The cells' texts, by column.
namespace cells {

using Entry = const FileEntry&;
using Model = const ListingModel&;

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

#define VF_TITLE(text) QT_TRANSLATE_NOOP("ListColumn", text)

// identifier, title, width, minimum width, alignment, sort key, ascending, optional, date,
// cut at its end, shrink rank, cell text. An optional column is one of the settings'
// ListColumn, by identifier, which gives its title.
constexpr ListColumns::Column table[] {
    {"name", VF_TITLE("Name"), 340, 160, left, "name", true, false, false, false, 12, &cells::name},
    {"modified", nullptr, 170, 110, left, "modified", false, true, true, true, 11, &cells::modified},
    {"created", nullptr, 170, 110, left, "created", false, true, true, true, 10, &cells::created},
    {"added", nullptr, 170, 110, left, "added", false, true, true, true, 9, &cells::added},
    {"size", nullptr, 84, 60, right, "size", false, true, false, true, 0, &cells::size},
    {"kind", nullptr, 150, 80, left, "kind", true, true, false, true, 1, &cells::kind},
    {"tags", nullptr, 150, 80, left, "tags", true, true, false, true, 2, &cells::tags},
    {"extension", nullptr, 84, 60, left, "extension", true, true, false, false, 4, &cells::extension},
    {"dimensions", nullptr, 130, 80, left, "dimensions", false, true, false, true, 5, &cells::media},
    {"width", nullptr, 84, 60, right, "width", false, true, false, true, 6, &cells::media},
    {"height", nullptr, 84, 60, right, "height", false, true, false, true, 7, &cells::media},
    {"duration", nullptr, 84, 60, right, "duration", false, true, false, true, 8, &cells::media},
    {"location", VF_TITLE("Where"), 220, 100, left, "location", true, false, false, false, 3, &cells::location},
};

#undef VF_TITLE

// A row without its title (its settings' column's, for an optional one), sort key or cell text
// does not build.
constexpr bool rowsComplete()
{
    for (const ListColumns::Column& column : table)
        if (!column.identifier || !column.title == !column.optional || !column.sortKey || !column.text)
            return false;
    return true;
}
static_assert(rowsComplete());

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
    const Column& row = table[static_cast<std::size_t>(column)];
    if (row.title)
        return QCoreApplication::translate("ListColumn", row.title);
    const std::optional<ListColumn> setting = ListColumn::fromRawValue(QLatin1String(row.identifier));
    // A column of the list that the settings do not know is a mistake in the tables, not a blank header.
    if (!setting)
        qFatal("list column %s is not a settings column", row.identifier);
    return setting->title();
}

int ListColumns::fittedNameWidth(int available, const std::vector<int>& otherWidths)
{
    int others = 0;
    for (const int w : otherWidths)
        others += w;
    const int width = available - others - spacing * (static_cast<int>(otherWidths.size()) + 1);
    return std::max(width, table[nameColumn].minimumWidth);
}

void ListColumns::fitToWidth(int available, std::vector<int>& widths)
{
    const auto [visible, sum] = shownWidths(widths);
    int overflow = spacing * (visible + 1) + sum - available;
    if (overflow <= 1)
        return;
    for (const int index : shrinkOrder) {
        if (overflow <= 0)
            break;
        if (static_cast<std::size_t>(index) >= widths.size() || widths[static_cast<std::size_t>(index)] < 0)
            continue;
        int& width = widths[static_cast<std::size_t>(index)];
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
    return int(std::lround(table[static_cast<std::size_t>(column)].width * std::max(textScale, 1.0)));
}

void ListColumns::growToWidth(int available, std::vector<int>& widths, double textScale)
{
    const auto [visible, sum] = shownWidths(widths);
    int free = available - spacing * (visible + 1) - sum;
    for (auto it = shrinkOrder.rbegin(); it != shrinkOrder.rend() && free > 0; ++it) {
        const int index = *it;
        if (index == nameColumn || static_cast<std::size_t>(index) >= widths.size()
            || widths[static_cast<std::size_t>(index)] < 0)
            continue;
        int& width = widths[static_cast<std::size_t>(index)];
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
