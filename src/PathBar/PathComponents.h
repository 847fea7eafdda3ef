#pragma once

#include "Places/ArchiveCache.h"
#include "Platform/URL.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vf {

class CopyProviders;
class FolderNames;

// One step of a shown location: what its crumb says and draws, and the folder it stands for.
struct PathComponent {
    QString title;     // may be empty (the home crumb below which more crumbs follow)
    URL url;
    QString symbol;    // empty: no symbol

    friend bool operator==(const PathComponent&, const PathComponent&) = default;
};

// Turns a location into the steps of a path bar, from its top (the home folder, a volume, the
// computer, a server, the containers or an archive) down to the location. Derived from the path
// and cheap lookups only: no folder is listed and no name waited for. Main thread.
namespace PathComponents {

// A saved server's copy that holds a location.
struct ServerCopy {
    QString name;
    bool isS3 = false;
    URL top;
};

// Where the facts about a location come from; tests give their own.
struct Lookups {
    // The engine folder of the container copy holding the URL.
    std::function<std::optional<URL>(const URL&)> containersFolder;
    std::function<std::optional<ServerCopy>(const URL&)> server;
    std::function<std::optional<ArchiveCache::Containing>(const URL&)> archive;
    std::function<bool(const URL&)> isTrash;
    // The home folder's standardized path.
    std::string home;
    // The user whose removable volumes live under /media/USER and /run/media/USER.
    std::string user;
    // The computer's crumb: the root file system's label, else "Computer".
    std::function<QString()> rootName;
    // A folder shown as a place of its own, with the steps below it; none in tests that give
    // their own lookups.
    std::optional<PathComponent> applications;
};

// Archives inside archives are shown as a chain down to this depth; deeper ones by their path.
inline constexpr int maxArchiveDepth = 7;

// The lookups this layer can answer: archives, the trash, home, volumes and the applications place.
// No server or container copy claims a location here; a window adds its saved servers and its
// container copies. The cache outlives the lookups.
Lookups live(const ArchiveCache& archives);

// The root file system's label, read once; "Computer" when it has none.
QString computerName();

std::vector<PathComponent> components(const URL& url, int depth, const CopyProviders& copies,
                                      const ArchiveCache& archives, FolderNames& names, const Lookups& lookups);
std::vector<PathComponent> localComponents(const URL& url, const CopyProviders& copies, const ArchiveCache& archives,
                                           FolderNames& names, const Lookups& lookups);
// One step per name of the URL below the top folder, titled with the raw names.
std::vector<PathComponent> steps(const URL& url, const URL& top);

} // namespace PathComponents
} // namespace vf
