#include "Browser/BrowserStatus.h"

#include "Platform/Plural.h"
#include "Support/Format.h"

#include <QLocale>
#include <QStringList>

namespace vf {

namespace {

QString number(std::int64_t n)
{
    return QLocale().toString(qlonglong(n));
}

} // namespace

QString BrowserStatus::statusText() const
{
    if (!isLoaded)
        return {};
    // A failed read without a partial listing shows its error in the empty state instead.
    if (hasError && !hasPartialListing)
        return {};

    const bool filtered = !filter.isEmpty();
    QStringList parts;
    if (isShowingResults) {
        parts = results.status(filtered ? rowCount : nodeCount);
    } else if (filtered) {
        //: Visible rows of all items
        parts << plural(nodeCount, tr("%1 of %2 item"), tr("%1 of %2 items")).arg(number(rowCount), number(nodeCount));
    } else {
        parts << plural(nodeCount, tr("%1 item"), tr("%1 items")).arg(number(nodeCount));
    }
    if (detailsUnreadable && nodeCount > 0 && !isShowingResults) {
        //: Status bar: the folder lists its items' names, but their sizes, dates and kinds are refused
        parts << tr("Details of these items can’t be read");
    }

    if (hasPartialListing) {
        parts.prepend(tr("Loaded"));
        parts << (hasError ? tr("Listing incomplete") : tr("Loading…"));
    }

    if (const SelectionSum selected = selectionSum(); selected.count > 0) {
        const std::int64_t count = selected.count;
        if (const auto& size = selected.size) {
            //: Number of selected items and their total size
            parts << tr("%1 selected, %2").arg(number(count), Format::bytes(*size));
        } else {
            parts << tr("%1 selected").arg(number(count));
        }
    }

    if (volumeSpace && !isShowingResults) {
        //: Status bar: physically free space on the folder’s disk
        parts << tr("%1 free").arg(Format::bytes(volumeSpace->free));
    }

    return parts.join(QStringLiteral("  ·  "));
}

std::optional<QString> BrowserStatus::volumeSpaceDescription() const
{
    if (isShowingResults || !volumeSpace)
        return std::nullopt;
    const VolumeSpace& space = *volumeSpace;
    QStringList lines;
    if (space.total && *space.total >= space.free) {
        //: Drive storage: actual occupied space and capacity
        lines << tr("%1 used of %2").arg(Format::bytes(*space.total - space.free), Format::bytes(*space.total));
    }
    //: Drive storage: unallocated space
    lines << tr("%1 physically free").arg(Format::bytes(space.free));
    if (space.availableIncludingReclaimable) {
        //: Drive storage: availability that counts files the system may remove when space runs short
        lines << tr("%1 available including reclaimable space").arg(Format::bytes(*space.availableIncludingReclaimable));
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<std::int64_t> BrowserStatus::selectionSize() const
{
    return selectionSum().size;
}

} // namespace vf
