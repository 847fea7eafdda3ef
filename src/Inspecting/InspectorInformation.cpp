/*
 * Works out the title, subtitle and rows for one item from its file entry and a set of lookup
 * functions. singleItem() drives it: placement() first finds the archive, container or server the
 * item belongs to, and the title, sizes and Where row are then derived from that one answer. An
 * unset lookup counts as "no answer", so an item without copy or archive information is described
 * as an ordinary file. The order in which singleItem() adds rows is the order of the result.
 */
#include "Inspecting/InspectorInformation.h"

#include "Copies/CopyProviders.h"
#include "Places/ArchiveCache.h"
#include "Places/Places.h"
#include "Platform/Plural.h"
#include "Support/FileTime.h"
#include "Support/Format.h"
#include "Support/PathText.h"

#include <QCoreApplication>
#include <QLocale>

namespace vf::InspectorInformation {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("InspectorInformation", text, comment);
}

const QString& separator()
{
    static const QString text = QStringLiteral(" · ");
    return text;
}

QString dateText(const std::optional<FileEntry::Date>& date)
{
    return Format::longDate(date ? std::optional(dateTime(*date)) : std::nullopt);
}

InspectorRowText row(QString title, QString value, QString toolTip = {})
{
    return {std::move(title), std::move(value), std::move(toolTip), std::nullopt};
}

// Paths inside containers and servers are text of the other system; bytes that are not UTF-8
// show escaped like any other name.
QString shown(const std::string& path)
{
    return displayString(path);
}

} // namespace

QString logicalSizeTitle()
{
    // Translated on the first call and then kept, so a translator installed later does not change
    // it. The other two titles work the same way.
    static const QString text =
        tr("Logical size", "Inspector row: file lengths before compression, sparse allocation or shared storage");
    return text;
}

QString allocatedSizeTitle()
{
    static const QString text = tr("Size on disk", "Inspector: space allocated to the item’s files");
    return text;
}

QString dimensionsTitle()
{
    static const QString text = tr("Dimensions", "Inspector row: an image’s width × height in pixels");
    return text;
}

Lookups localLookups(const CopyProviders& copies, const ArchiveCache& archives, FolderNames& names)
{
    // The container path and the server functions stay unset here. Until containerPath is added, a
    // container copy has no path in its placement, and title() and copyLocation() pass over its
    // container.
    Lookups made;
    made.container = [&copies](const URL& url) -> std::optional<Placement::Container> {
        const auto copy = copies.containerCopies().copy(url);
        return copy ? std::optional(Placement::Container {copy->source, copy->top}) : std::nullopt;
    };
    made.apparent = [&archives](const URL& url) { return archives.apparentURL(url); };
    made.archive = [&archives](const URL& url) -> std::optional<std::pair<URL, URL>> {
        const auto found = archives.archive(url);
        return found ? std::optional(std::pair(found->archive, found->top)) : std::nullopt;
    };
    made.isEngineFolder = [&copies](const URL& url) { return copies.containerCopies().engineFolder(url).has_value(); };
    made.displayName = [&copies, &archives, &names](const URL& url) {
        return Places::displayName(url, copies, archives, names);
    };
    made.isCopy = [&copies](const URL& url) { return copies.contains(url); };
    return made;
}

Placement placement(const URL& url, const Lookups& lookups)
{
    Placement place;
    if (lookups.container)
        place.container = lookups.container(url);
    if (lookups.server)
        place.server = lookups.server(url);
    if (lookups.apparent)
        place.apparent = lookups.apparent(url);
    // The path is asked for only once the copy is known, because the lookup needs the copy's top
    // folder.
    if (place.container && lookups.containerPath)
        place.containerPath = lookups.containerPath(url, place.container->top);
    if (place.server && lookups.serverPath)
        place.serverPath = lookups.serverPath(url, place.server->top);
    return place;
}

QString title(const FileEntry& entry, const Placement& place, const Lookups& lookups)
{
    // An empty optional never equals "/", so a copy whose path is unknown falls through to the
    // later cases instead of taking the server's or container's name.
    if (place.server && place.serverPath == "/")
        return place.server->server.name;
    if (place.container && place.containerPath == "/")
        return place.container->source.name;
    // Tested before the archive and the entry's own name, which would otherwise show the folder's
    // name on disk.
    if (lookups.isEngineFolder && lookups.displayName && lookups.isEngineFolder(entry.url()))
        return lookups.displayName(entry.url());
    if (place.apparent && lookups.displayName)
        return lookups.displayName(*place.apparent);
    return entry.displayName();
}

QString allocationText(const std::optional<std::int64_t>& bytes, bool complete)
{
    if (!bytes)
        return QStringLiteral("—");
    return Format::bytes(*bytes) + (complete ? QString() : QStringLiteral("+"));
}

std::optional<InspectorRowText> sizeRow(const FileEntry& entry, const std::optional<FolderSize>& directorySize,
                                        bool isCopy, bool canMeasure)
{
    if (entry.isDirectory()) {
        // A measured size wins over the dash cases below, whatever the flags say. The file count
        // is formatted by the locale first, while plural() gets the raw number to choose the
        // wording.
        if (directorySize) {
            const QString files = QLocale().toString(qlonglong(directorySize->files));
            return row(logicalSizeTitle(), Format::bytes(directorySize->bytes) + separator()
                                               + plural(directorySize->files, tr("%1 file", "plural").arg(files),
                                                        tr("%1 files", "plural").arg(files)));
        }
        // No privacy prompt guards a folder here, so one that may not be measured has no size to
        // wait for: a dash, like a copy, a volume or a link.
        if (isCopy || !canMeasure || entry.isVolume() || entry.isSymlink())
            return row(logicalSizeTitle(), QStringLiteral("—"));
        // Left for a folder that may be measured but has no result yet.
        return row(logicalSizeTitle(), tr("Calculating…"));
    }
    // The test is for a missing size, not for zero: an empty file still gets a row.
    const std::optional<std::int64_t> size = entry.size();
    if (!size)
        return std::nullopt;
    // Beyond 999 bytes the exact count follows in brackets: 999 shows one figure, 1000 shows both.
    if (*size <= 999)
        return row(logicalSizeTitle(), Format::bytes(*size));
    return row(logicalSizeTitle(),
               tr("%1 (%2 bytes)", "plural").arg(Format::bytes(*size), QLocale().toString(qlonglong(*size))));
}

std::vector<InspectorRowText> dateRows(const FileEntry& entry, bool isCopy)
{
    // A copy gets no Created row even if its file has a birth time; Modified is added in every
    // case, also without a date.
    std::vector<InspectorRowText> rows;
    // A disk that keeps no birth time has no date to show: no row rather than a dash.
    if (!isCopy && entry.created())
        rows.push_back(row(tr("Created", "Inspector row: creation date"), dateText(entry.created())));
    rows.push_back(row(tr("Modified", "Inspector row: last modification date"), dateText(entry.modified())));
    // Linux records no date an item was added to its folder, so there is no "Added" row.
    return rows;
}

std::optional<CopyLocation> copyLocation(const Placement& place, const Lookups& lookups)
{
    // For "/srv/www/a.txt" in a container named web the result is name "www" and location
    // "web:/srv". For "/a.txt" the parent is the root, so the container itself is named, with its
    // engine as the location and leadsHere false.
    if (place.container && place.containerPath && *place.containerPath != "/") {
        const std::string parent = parentOf(*place.containerPath);
        const ContainerSource& source = place.container->source;
        if (parent == "/")
            return CopyLocation {source.name, source.engineName, false};
        return CopyLocation {shown(lastComponent(parent)),
                             source.name + QLatin1Char(':') + shown(parentOf(parent)), true};
    }
    // Server paths are split by the lookups, not by the path helpers used for containers, so both
    // functions must be set for a server location.
    if (place.server && place.serverPath && *place.serverPath != "/" && lookups.serverParent && lookups.serverName) {
        const QString parent = lookups.serverParent(shown(*place.serverPath));
        const RemoteServer& server = place.server->server;
        if (parent == QLatin1String("/"))
            return CopyLocation {server.name, server.address(), false};
        return CopyLocation {lookups.serverName(parent),
                             server.name + QLatin1Char(':') + lookups.serverParent(parent), true};
    }
    return std::nullopt;
}

std::optional<InspectorRowText> whereRow(const FileEntry& entry, const Placement& place, bool isCopy,
                                         const Lookups& lookups)
{
    const URL url = entry.url();
    URL folder = url.deletingLastPathComponent();
    URL item = url;
    // The top folder of an extraction stands for the archive itself, so the row leads to the
    // archive file and the folder it lies in rather than to the cache. Both URLs are standardized
    // first, so that different spellings of one path still match.
    if (const auto archive = lookups.archive ? lookups.archive(url) : std::nullopt;
        archive && archive->second.lexicallyStandardized() == url.lexicallyStandardized()) {
        folder = archive->first.deletingLastPathComponent();
        item = archive->first;
    }
    // For an archive member this is the folder inside the archive, while `folder` remains the real
    // one on disk.
    const URL shownFolder = (place.apparent ? *place.apparent : url).deletingLastPathComponent();
    const std::optional<CopyLocation> location = copyLocation(place, lookups);
    // A copy's own top folder has no location within the copy, and showing the folder on disk
    // would reveal only where the copy is stored.
    if (isCopy && !location)
        return std::nullopt;
    InspectorWhere where {folder, item, shownFolder, std::nullopt, std::nullopt, true};
    if (location) {
        where.name = location->name;
        where.location = location->location;
        where.leadsHere = location->leadsHere;
    }
    return InspectorRowText {tr("Where", "Inspector row: the folder the item is in"), {}, {}, where};
}

SingleItem singleItem(const FileEntry& entry, const FolderSizeLookup& folderSize, const CanMeasure& canMeasure,
                      const Lookups& lookups, const Media& media, const QString& partialExplanation)
{
    const URL url = entry.url();
    const Placement place = placement(url, lookups);
    const bool isCopy = lookups.isCopy && lookups.isCopy(url);
    // Without a canMeasure function nothing counts as measurable, so a folder shows a dash and not
    // an endless "Calculating…".
    const bool measurable = canMeasure && canMeasure(entry);
    SingleItem made;
    made.title = title(entry, place, lookups);
    std::optional<FolderSize> directorySize;
    // These conditions match the dash cases in sizeRow(), so a folder that is never measured is
    // not shown as waiting.
    if (entry.isDirectory() && !isCopy && !entry.isSymlink() && !entry.isVolume() && measurable && folderSize)
        directorySize = folderSize(url);
    std::optional<std::int64_t> allocated = entry.allocatedSize();
    bool complete = true;
    if (entry.isDirectory() && !entry.isSymlink()) {
        // A folder's own allocation covers just the directory, so the measured total of its
        // contents replaces it, or nothing until that is known. A link keeps its own figure.
        allocated = directorySize ? directorySize->allocatedBytes : std::nullopt;
        complete = directorySize ? directorySize->allocationComplete : true;
    }
    const QString allocation = allocationText(allocated, complete);
    const bool copyOrArchive = isCopy || place.apparent;
    std::optional<QString> size;
    // An ordinary item's subtitle shows its space on disk. Copies and archive members have no Size
    // on disk row, so theirs shows the logical size; the folder case applies only to archive
    // members, as folders in copies are not measured.
    if (!copyOrArchive && allocated)
        size = allocation;
    else if (copyOrArchive && !entry.isDirectory() && entry.size())
        size = Format::bytes(*entry.size());
    else if (copyOrArchive && entry.isDirectory() && directorySize)
        size = Format::bytes(directorySize->bytes);
    made.subtitle = size ? entry.kind() + separator() + *size : entry.kind();
    if (!copyOrArchive)
        made.rows.push_back(row(allocatedSizeTitle(), allocation, partialExplanation));
    if (std::optional<InspectorRowText> logical = sizeRow(entry, directorySize, isCopy, measurable))
        made.rows.push_back(std::move(*logical));
    if (media.reading) {
        // Taken before the row is added, so it is also the place to insert a late one: 2 for an
        // ordinary file with both size rows, 1 for a copied file with only its logical size.
        made.dimensionsRowIndex = made.rows.size();
        if (media.dimensions)
            made.rows.push_back(row(dimensionsTitle(), *media.dimensions));
    }
    for (InspectorRowText& date : dateRows(entry, isCopy))
        made.rows.push_back(std::move(date));
    if (std::optional<InspectorRowText> where = whereRow(entry, place, isCopy, lookups))
        made.rows.push_back(std::move(*where));
    // No status of cloud storage is known on Linux, so there is no "Cloud" row.
    return made;
}

} // namespace vf::InspectorInformation
