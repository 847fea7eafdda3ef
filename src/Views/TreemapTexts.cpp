/*
 * Puts the disk-usage map into words. legendShown boils the items down to one plain value, and
 * legendSummary and legendAccessibleText build their texts from that value alone, the second
 * wrapping the first. description covers a single tile, and fitLegend works purely on the widths
 * it is given.
 */
#include "Views/TreemapTexts.h"

#include "Support/Format.h"
#include "Support/Saturating.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <array>

namespace vf::TreemapTexts {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    // Translations are looked up under this context name, so changing it would lose them.
    return QCoreApplication::translate("TreemapView", text, comment);
}

constexpr char16_t middleDot = u'\u00B7';

} // namespace

QString share(double fraction)
{
    const QLocale locale;
    // The digits are chosen before rounding: 0.0996 reads 10.0, while 0.104 reads 10.
    return locale.toString(fraction * 100, 'f', fraction < 0.1 ? 1 : 0) + locale.percent();
}

FileKindGroup kindOf(const TreemapItem& item)
{
    return FileKindGroups::of(item.isFolder, item.contentType);
}

QString otherLabel(int count)
{
    return tr("Other · %1").arg(Format::count(count, tr("item"), tr("items")));
}

QString description(const TreemapTile& tile, std::int64_t totalBytes, const QString& separator)
{
    QString shareText;
    // Without a total there is nothing to divide by, and the share is left out.
    if (totalBytes >= 1) {
        shareText = QStringLiteral(" \u2014 ")
            + tr("%1 of this folder", "Share of the folder's size; placeholder: a percentage, e.g. 12%")
                  .arg(share(double(tile.bytes) / double(totalBytes)));
    }
    if (!tile.item) {
        return Format::count(tile.otherCount, tr("smaller item"), tr("smaller items")) + separator
            + Format::bytes(tile.bytes) + shareText;
    }
    const TreemapItem& item = *tile.item;
    const QString kind = item.isFolder ? tr("Folder", "Kind of item") : FileKindGroups::title(kindOf(item));
    return item.name + separator + Format::bytes(tile.bytes) + (item.sizeIncomplete ? QStringLiteral("+") : QString())
        + shareText + separator + kind;
}

LegendShown legendShown(const std::vector<TreemapItem>& items, std::int64_t total, std::int64_t unmeasured,
                        bool allocated)
{
    std::array<std::int64_t, FileKindGroups::allCases.size()> totals {};
    LegendShown shown;
    std::int64_t incomplete = 0;
    for (const TreemapItem& item : items) {
        // The group's number is the index into totals, so the enum must count from 0 without gaps,
        // within allCases.
        const std::size_t group = std::size_t(kindOf(item));
        totals[group] = saturatingAdd(totals[group], item.bytes && *item.bytes > 0 ? *item.bytes : 0);
        // Pending means no size yet and not given up on; an unavailable size counts as incomplete
        // instead.
        if (!item.bytes && !item.sizeUnavailable)
            ++shown.pending;
        if (item.sizeUnavailable || item.sizeIncomplete)
            ++incomplete;
    }
    for (FileKindGroup group : FileKindGroups::allCases) {
        if (totals[std::size_t(group)] > 0)
            shown.groups.push_back({group, totals[std::size_t(group)]});
    }
    // Equal totals keep the kinds' own order, so the same sizes always read the same.
    std::stable_sort(shown.groups.begin(), shown.groups.end(),
                     [](const LegendShown::Row& a, const LegendShown::Row& b) { return a.bytes > b.bytes; });
    shown.count = std::int64_t(items.size());
    shown.bytes = total;
    shown.unmeasured = unmeasured;
    shown.allocated = allocated;
    // The unmeasured folders are taken off the incomplete ones: 5 and 2 leave 3. The caller
    // supplies the unmeasured count, so 1 and 3 give a raw -2, shown as 0.
    shown.unavailableRaw = incomplete - unmeasured;
    shown.unavailable = std::max<std::int64_t>(0, shown.unavailableRaw);
    return shown;
}

QString legendSummary(const LegendShown& shown)
{
    const QString separator = QStringLiteral(" ") + QChar(middleDot) + QStringLiteral(" ");
    QString size;
    if (shown.allocated) {
        // The plus sign marks a lower bound, as some sizes are missing from the sum.
        const bool lowerBound = shown.unmeasured > 0 || shown.unavailableRaw > 0;
        size = tr("%1 on disk", "Disk Usage: allocated space of visible items")
                   .arg(Format::bytes(shown.bytes) + (lowerBound ? QStringLiteral("+") : QString()));
    } else {
        size = tr("%1 file size", "Disk Usage: logical size when allocation is unavailable on a server or in an archive")
                   .arg(Format::bytes(shown.bytes));
    }
    QString line = Format::count(shown.count, tr("visible item"), tr("visible items")) + separator + size;
    if (shown.pending > 0)
        line = tr("Measuring %1…").arg(Format::count(shown.pending, tr("folder"), tr("folders"))) + QStringLiteral("  ")
            + line;
    if (shown.unmeasured > 0) {
        line += separator
            + tr("%1 need Full Disk Access to be measured")
                  .arg(Format::count(shown.unmeasured, tr("folder"), tr("folders")));
    }
    if (shown.unavailableRaw > 0)
        line += separator + tr("%1 unavailable").arg(Format::count(shown.unavailable, tr("size"), tr("sizes")));
    return line;
}

QString legendAccessibleText(const LegendShown& shown)
{
    QStringList rows;
    for (const LegendShown::Row& row : shown.groups)
        rows << FileKindGroups::title(row.group) + QLatin1Char(' ') + Format::bytes(row.bytes);
    // Passing both texts to one arg call fills the placeholders in a single pass, so a percent
    // sign inside the first text cannot be taken for a placeholder.
    return tr("Legend: %1. %2", "Accessibility: the disk usage legend; placeholders: kinds with their sizes, then the totals")
        .arg(rows.join(QStringLiteral(", ")), legendSummary(shown));
}

LegendFit fitLegend(const std::vector<double>& entryWidths, double summaryWidth, double spinnerWidth, double width)
{
    constexpr double margin = 12;
    constexpr double spacing = 14;
    constexpr double spinnerGap = 6;
    // Leading margin, the gap before the spinner (or the summary), the trailing margin.
    double room = width - margin - margin - margin;
    if (spinnerWidth > 0)
        room -= spinnerWidth + spinnerGap;
    LegendFit fit;
    double stack = 0;
    for (std::size_t i = 0; i < entryWidths.size(); ++i) {
        const double next = stack + (i > 0 ? spacing : 0) + entryWidths[i];
        if (i > 0 && next + summaryWidth > room)
            break;
        stack = next;
        fit.entries = i + 1;
    }
    // The first entry is kept however wide it is, so the remaining room can be negative; the
    // summary width then becomes 0.
    fit.summaryWidth = std::max(0.0, std::min(summaryWidth, room - stack));
    return fit;
}

} // namespace vf::TreemapTexts
