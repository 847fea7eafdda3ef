#pragma once

#include "Places/Place.h"
#include "Platform/URL.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

class ArchiveCache;
class CopyProviders;
class FolderNames;
class PlaceChecks;
class Prefs;
class UserFolders;

// The well-known places: home, the user's folders and favourites, the mounted volumes, and the
// program's own names of some folders. Keeps nothing in memory. Main thread unless noted.
namespace Places {

using IsFolder = std::function<std::optional<bool>(const std::string& path)>;
using Name = std::function<QString(const URL& url)>;
// Shows an eject failure: the alert's message and informative text.
using EjectFailed = std::function<void(const QString& message, const QString& informativeText)>;

URL home();
// The place of the applications folder: the installed entries listed together with the user's
// own, so it is named as a place and not by the folder's path.
Place applications();
// The fixed places, unchecked: home, Desktop, Documents, Downloads (as user-dirs.dirs names
// them), the applications folder, then the developer folders.
std::vector<URL> defaultCandidates(const UserFolders& folders);
// The fixed places that are shown: home and the applications folder always, the user folders
// (Desktop, Documents, Downloads) and developer folders only when the test says they are folders
// (one entry for names that differ only in case).
std::vector<Place> defaultFavorites(const IsFolder& isFolder, const Name& name, const UserFolders& folders);
std::vector<Place> favorites(const Prefs& preferences, const PlaceChecks& checks);
// Inserts the existing folders among the URLs into the saved favourites, before the shown
// favourite at `at` (at the end without one); a favourite already saved moves.
QCoro::Task<void> addFavorites(std::vector<URL> urls, std::optional<int> at, Prefs& preferences, PlaceChecks& checks);
void removeFavorite(const URL& url, Prefs& preferences, const PlaceChecks& checks);

// The mounted volumes a user browses, from the kernel's mount table (never asking a mount,
// so a hung network share cannot block it): the root, mounts under /media/$USER and
// /run/media/$USER, and network and FUSE mounts outside the system's own folders. Any thread.
std::vector<Place> volumes();
// The same from a mountinfo text, for the user name.
std::vector<Place> volumes(std::string_view mountInfo, const std::string& user);
// The address each network volume can be mounted from again (smb://, nfs://, sftp://), by its
// mount source. Any thread.
std::map<URL, URL> remountAddressesNow(const std::vector<URL>& volumes);
QCoro::Task<std::map<URL, URL>> remountAddresses(std::vector<URL> volumes);
// Ejects the volume, or unmounts it when it cannot be ejected, through GIO, in the background;
// a failure is shown on the main thread.
void eject(const URL& volume, EjectFailed failed);

// The program's own name of the folder (the Trash, an opened archive, the containers), else the
// fallback's name.
QString displayName(const URL& url, const CopyProviders& copies, const ArchiveCache& archives, FolderNames& names);
QString displayName(const URL& url, const CopyProviders& copies, const ArchiveCache& archives, const PlaceChecks& checks);

// A stored path and the path it names: bytes that are not UTF-8 survive as escapes.
QString storedPath(const std::string& path);
std::string pathOfStored(const QString& stored);

} // namespace Places
} // namespace vf
