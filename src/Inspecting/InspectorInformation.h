#pragma once

#include "Connections/RemoteServer.h"
#include "Copies/ContainerCopyStore.h"
#include "Footprints/FolderSize.h"
#include "Inspecting/InspectorRowText.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The title, subtitle and Information rows of the one item the inspector shows, as plain values.
// Main thread: the lookups ask the program's stores.
namespace vf {
class ArchiveCache;
class CopyProviders;
class FolderNames;
} // namespace vf

namespace vf::InspectorInformation {

// Where an item lies: inside an opened archive, a container copy or a server copy.
struct Placement {
    struct Container {
        ContainerSource source;
        URL top;
        friend bool operator==(const Container&, const Container&) = default;
    };
    struct Server {
        RemoteServer server;
        URL top;
    };

    std::optional<URL> apparent;   // the item's URL as a member of its archive
    std::optional<Container> container;
    std::optional<std::string> containerPath;   // "/" for the copy's top folder
    std::optional<Server> server;
    std::optional<std::string> serverPath;   // "/" for the copy's top folder
};

// The stores behind placement and titles. The copy stores of servers and containers live in
// folders above this one, so the window hands in their answers.
struct Lookups {
    std::function<std::optional<Placement::Container>(const URL&)> container;
    std::function<std::optional<std::string>(const URL& url, const URL& top)> containerPath;
    std::function<std::optional<Placement::Server>(const URL&)> server;
    std::function<std::optional<std::string>(const URL& url, const URL& top)> serverPath;
    // Server paths taken apart as exact text.
    std::function<QString(const QString& path)> serverParent;
    std::function<QString(const QString& path)> serverName;
    std::function<std::optional<URL>(const URL&)> apparent;
    // The opened archive whose cache holds the URL, and that extraction's top folder.
    std::function<std::optional<std::pair<URL, URL>>(const URL&)> archive;
    // Whether the URL is the folder of one container engine in the container copies.
    std::function<bool(const URL&)> isEngineFolder;
    // The program's own name of a folder (the Trash, an opened archive, the containers).
    std::function<QString(const URL&)> displayName;
    // Whether the URL lies in a server or container copy.
    std::function<bool(const URL&)> isCopy;
};

// The lookups the stores below this folder answer: container copies, opened archives, the
// program's folder names and copy membership. The window adds the server copy and path lookups.
// The stores must outlive the lookups.
Lookups localLookups(const CopyProviders& copies, const ArchiveCache& archives, FolderNames& names);

Placement placement(const URL& url, const Lookups& lookups);
QString title(const FileEntry& entry, const Placement& place, const Lookups& lookups);

// What the media reader knows of the item, for the Dimensions row.
struct Media {
    bool reading = false;   // the reader has the item as its key
    std::optional<QString> dimensions;   // "width × height" once read
};

struct SingleItem {
    QString title;
    QString subtitle;
    std::vector<InspectorRowText> rows;
    // Where a Dimensions row belongs when the media reader has the item; kept for a late one.
    std::optional<std::size_t> dimensionsRowIndex;
};

using FolderSizeLookup = std::function<std::optional<FolderSize>(const URL& folder)>;
using CanMeasure = std::function<bool(const FileEntry& entry)>;

// `partialExplanation` is the Size on disk row's tool tip.
SingleItem singleItem(const FileEntry& entry, const FolderSizeLookup& folderSize, const CanMeasure& canMeasure,
                      const Lookups& lookups, const Media& media, const QString& partialExplanation);

// The row texts the card and the several-item totals share.
QString logicalSizeTitle();
QString allocatedSizeTitle();
QString dimensionsTitle();
// "—" without a count, else the size with "+" for a lower bound.
QString allocationText(const std::optional<std::int64_t>& bytes, bool complete);
// The Logical size row; none for a file of unknown size.
std::optional<InspectorRowText> sizeRow(const FileEntry& entry, const std::optional<FolderSize>& directorySize,
                                        bool isCopy, bool canMeasure);
std::vector<InspectorRowText> dateRows(const FileEntry& entry, bool isCopy);
std::optional<InspectorRowText> whereRow(const FileEntry& entry, const Placement& place, bool isCopy,
                                         const Lookups& lookups);

struct CopyLocation {
    QString name;
    QString location;
    bool leadsHere = false;
    friend bool operator==(const CopyLocation&, const CopyLocation&) = default;
};
// The folder that holds an item of a copy, as the Where row names it; none for a copy's top
// folder and for items of no copy.
std::optional<CopyLocation> copyLocation(const Placement& place, const Lookups& lookups);

} // namespace vf::InspectorInformation
