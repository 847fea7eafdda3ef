#include "BrowserView/ListColumns.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>

namespace vf {
namespace {

constexpr Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

constexpr std::array<ListColumns::Column, 13> table {{
    {"name", 340, 160, left, "name", true, false},
    {"modified", 170, 110, left, "modified", false, true},
    {"created", 170, 110, left, "created", false, true},
    {"added", 170, 110, left, "added", false, true},
    {"size", 84, 60, right, "size", false, true},
    {"kind", 150, 80, left, "kind", true, true},
    {"tags", 150, 80, left, "tags", true, true},
    {"extension", 84, 60, left, "extension", true, true},
    {"dimensions", 130, 80, left, "dimensions", false, true},
    {"width", 84, 60, right, "width", false, true},
    {"height", 84, 60, right, "height", false, true},
    {"duration", 84, 60, right, "duration", false, true},
    {"location", 220, 100, left, "location", true, false},
}};

constexpr std::array<const char*, 12> shrinkOrder {"kind", "tags", "location", "extension", "dimensions", "width",
                                                   "height", "duration", "added", "created", "modified", "name"};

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
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (identifier == QLatin1String(table[i].identifier))
            return static_cast<int>(i);
    }
    return -1;
}

QString ListColumns::title(int column)
{
    static const std::array<const char*, 13> titles {"Name", "Date Modified", "Date Created", "Date Added", "Size",
                                                     "Kind", "Tags", "Extension", "Dimensions", "Width", "Height",
                                                     "Duration", "Where"};
    if (column < 0 || column >= count())
        return {};
    return QCoreApplication::translate("ListColumn", titles[static_cast<std::size_t>(column)]);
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
    for (const char* identifier : shrinkOrder) {
        if (overflow <= 0)
            break;
        const int index = indexOf(QLatin1String(identifier));
        if (index < 0 || static_cast<std::size_t>(index) >= widths.size() || widths[static_cast<std::size_t>(index)] < 0)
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
        const int index = indexOf(QLatin1String(*it));
        if (index == nameColumn || index < 0 || static_cast<std::size_t>(index) >= widths.size()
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
