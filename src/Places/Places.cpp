/*
 * Builds the rows of the well-known places: favorites from the saved list or built-in candidates,
 * and volumes from the kernel's mount table. What exists and what it is called comes from
 * PlaceChecks, which in turn asks defaultCandidates() what to test. Edits go the other way: the
 * shown rows are matched to the saved list, which is changed and stored whole. Testing added
 * folders and ejecting run on threads of their own, while volumes() and remountAddressesNow() read
 * the mount table on the caller's thread. Both displayName() functions try the same special names
 * first and differ only in their fallback.
 */
#include "Places/Places.h"

#include "Copies/CopyProviders.h"
#include "Model/ApplicationsFolders.h"
#include "Places/ArchiveCache.h"
#include "Places/FolderNames.h"
#include "Places/PlaceChecks.h"
#include "Platform/Account.h"
#include "Platform/ResumeContext.h"
#include "Platform/UserFolders.h"
#include "Prefs/Prefs.h"
#include "Support/MountPoints.h"
#include "Support/OwnThread.h"
#include "Support/PathSpelling.h"
#include "Trash/Trash.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::Places {
namespace {

struct Standard {
    std::optional<UserFolders::Kind> kind;   // none: home itself
    const char* symbol;
};
constexpr std::array<Standard, 4> kStandard {{
    {std::nullopt, "house"},
    {UserFolders::Kind::desktop, "menubar.dock.rectangle"},
    {UserFolders::Kind::documents, "doc"},
    {UserFolders::Kind::downloads, "arrow.down.circle"},
}};
// Relative to home, in row order. Where two entries differ only in case, as Code and code do, the
// earlier one gets the row.
constexpr std::array<const char*, 8> kDeveloper {"Developer", "Projects", "Code", "code", "src", "repos",
                                                 "Documents/GitHub", "GitHub"};
constexpr char kApplicationsSymbol[] = "square.grid.2x2";
constexpr char kDeveloperSymbol[] = "chevron.left.forwardslash.chevron.right";

URL folderURL(const std::string& path)
{
    return URL::fileURL(path, true);
}

std::string standardizedPath(const URL& url)
{
    return url.lexicallyStandardized().path();
}

// The standard places with their symbols; a user folder that user-dirs.dirs points at home
// itself (the desktop's way of switching it off) is home only once.
std::vector<std::pair<URL, const char*>> standardPlaces(const UserFolders& folders)
{
    std::vector<std::pair<URL, const char*>> places;
    std::set<std::string> seen;
    // Home stands first in kStandard, so it keeps its row and the user folder with the same path
    // is the one dropped.
    for (const Standard& row : kStandard) {
        const std::string path = row.kind ? folders.path(*row.kind) : folders.home();
        const URL url = folderURL(path);
        if (seen.insert(standardizedPath(url)).second)
            places.emplace_back(url, row.symbol);
    }
    return places;
}

URL applicationsFolder()
{
    return folderURL(ApplicationsFolders::standard().installed.path());
}

URL developerFolder(const UserFolders& folders, const char* relative)
{
    return folderURL(folders.home() + "/" + relative);
}

// The list an edit starts from. While nothing is stored, the shown rows stand in, so the first
// edit turns the defaults into a saved list. A stored list is taken whole, including entries
// favorites() hides because their folder is missing; an edit therefore does not lose a favorite
// whose disk is unplugged.
std::vector<URL> savedFavorites(const Prefs& preferences, const std::vector<URL>& shown)
{
    const auto stored = preferences.favoritePaths();
    if (!stored)
        return shown;
    std::vector<URL> saved;
    for (const QString& text : *stored)
        saved.push_back(folderURL(pathOfStored(text)).lexicallyStandardized());
    return saved;
}

// Standardized in the same way as the saved entries, because addFavorites() matches the two lists
// by equal paths.
std::vector<URL> shownURLs(const Prefs& preferences, const PlaceChecks& checks)
{
    std::vector<URL> urls;
    for (const Place& place : favorites(preferences, checks))
        urls.push_back(place.url.lexicallyStandardized());
    return urls;
}

void store(Prefs& preferences, const std::vector<URL>& list)
{
    QStringList paths;
    for (const URL& url : list)
        paths.push_back(storedPath(url.path()));
    preferences.setFavoritePaths(paths);
}

// Keeps the order given. stat follows links, so a link to a folder counts as one; it can also
// block on a slow mount, which is why addFavorites() calls this off its own thread.
std::vector<URL> existingFolders(const std::vector<URL>& urls)
{
    std::vector<URL> found;
    for (const URL& url : urls) {
        struct stat status {};
        if (::stat(url.path().c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            found.push_back(url);
    }
    return found;
}

// --- The mount table ---------------------------------------------------------------------------

struct Mount {
    std::string point;
    std::string type;
    std::string source;
};

// Takes mount point, type and source from each line and skips lines that do not fit. For "36 35
// 98:0 / /media/ann/My\040Stick rw - vfat /dev/sdb1 rw", field 4 is the mount point with its space
// escaped, the dash is field 6, and the type and source follow it.
std::vector<Mount> parseMounts(std::string_view text)
{
    std::vector<Mount> mounts;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        std::vector<std::string_view> fields;
        std::size_t from = 0;
        while (from < line.size()) {
            const std::size_t space = std::min(line.find(' ', from), line.size());
            if (space > from)
                fields.push_back(line.substr(from, space - from));
            from = space + 1;
        }
        // The number of optional fields before the dash varies, so type and source are found from
        // the dash, not by a fixed index. The checks guarantee that field 4, dash[1] and dash[2]
        // exist.
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 3 || dash - fields.begin() < 6)
            continue;
        mounts.push_back(Mount {MountPoints::decodeEscapes(fields[4]), std::string(dash[1]),
                                MountPoints::decodeEscapes(dash[2])});
    }
    return mounts;
}

std::string readMountTable()
{
    // A table that cannot be opened gives an empty text, and so no mounts.
    std::ifstream file("/proc/self/mountinfo");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Strictly below the folder, and only at a component boundary: /media/anna/disk is not under
// /media/ann, because the character after the prefix is "a" and not a slash.
bool isUnder(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool isNetworkType(std::string_view type)
{
    static constexpr std::string_view network[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs",
                                                   "9p", "ceph", "glusterfs", "davfs", "coda", "lustre"};
    // Every "fuse." type counts as network, such as fuse.sshfs, except the two that GVfs and the
    // document portal mount for a session. fuseblk lacks the dot and does not count.
    return std::find(std::begin(network), std::end(network), type) != std::end(network)
        || (type.starts_with("fuse.") && type != "fuse.gvfsd-fuse" && type != "fuse.portal");
}

// Folders of the system itself, whose mounts are no user's volumes.
bool isSystemPoint(const std::string& point)
{
    // /run also covers /run/media, but volumes() accepts the user's removable mounts without
    // asking here.
    static const std::array<std::string, 7> system {"/proc", "/sys", "/dev", "/run", "/boot", "/snap", "/var/lib"};
    return std::any_of(system.begin(), system.end(),
                       [&](const std::string& folder) { return point == folder || isUnder(point, folder); });
}

bool isHiddenPoint(const std::string& point)
{
    // True when any component starts with a dot, not just the last: /home/ann/.cache/share is
    // hidden too.
    return point.find("/.") != std::string::npos;
}

std::optional<URL> remountAddress(const Mount& mount)
{
    const std::string& source = mount.source;
    const auto make = [](const QString& text) -> std::optional<URL> {
        const QUrl url(text, QUrl::StrictMode);
        // An address without a host, or one that strict parsing refuses, is no address to mount
        // from.
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        return URL::fromQUrl(url);
    };
    if ((mount.type == "cifs" || mount.type == "smb3" || mount.type == "smbfs") && source.starts_with("//"))
        return make(QStringLiteral("smb:") + QString::fromUtf8(source));
    if (mount.type.starts_with("nfs")) {
        const std::size_t colon = source.find(':');
        if (colon != std::string::npos && colon > 0)
            return make(QStringLiteral("nfs://") + QString::fromUtf8(source.substr(0, colon))
                        + QString::fromUtf8(source.substr(colon + 1)));
    }
    if (mount.type == "fuse.sshfs") {
        const std::size_t colon = source.find(':');
        if (colon != std::string::npos && colon > 0) {
            std::string path = source.substr(colon + 1);
            // The slash parts host from path; without it "box:music" would run together into the
            // host "boxmusic".
            if (!path.starts_with('/'))
                path = "/" + path;
            return make(QStringLiteral("sftp://") + QString::fromUtf8(source.substr(0, colon)) + QString::fromUtf8(path));
        }
    }
    if (mount.type == "davfs" && (source.starts_with("http://") || source.starts_with("https://")))
        return make(QString::fromUtf8(source));
    return std::nullopt;
}

// --- Ejecting through GIO ----------------------------------------------------------------------

struct EjectOutcome {
    // Lives on the stack of ejectNow() while GIO holds a pointer to it, so that function must not
    // return before done is set.
    bool done = false;
    GError* error = nullptr;
};

void ejected(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* outcome = static_cast<EjectOutcome*>(data);
    // Fills error on failure. The finish function has to match the call that was started, hence
    // one callback for eject and one for unmount.
    g_mount_eject_with_operation_finish(G_MOUNT(source), result, &outcome->error);
    outcome->done = true;
}

void unmounted(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* outcome = static_cast<EjectOutcome*>(data);
    g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &outcome->error);
    outcome->done = true;
}

// Runs on its own thread with a main context of its own, so GIO's answers come here and not
// to the program's event loop. The failure's text, or none.
std::optional<QString> ejectNow(const std::string& path)
{
    GMainContext* context = g_main_context_new();
    // Must come before the eject call: GIO delivers an answer to the context that was the thread's
    // default when the operation began. Otherwise the loop below would wait on a context that gets
    // none.
    g_main_context_push_thread_default(context);
    GFile* file = g_file_new_for_path(path.c_str());
    EjectOutcome outcome;
    GMount* mount = g_file_find_enclosing_mount(file, nullptr, &outcome.error);
    // Only the volume itself: never the disk that merely holds the folder.
    if (mount) {
        GFile* top = g_mount_get_root(mount);
        char* topPath = g_file_get_path(top);
        // The path must equal the mount's root byte for byte. With a volume at /media/ann/STICK, a
        // request for /media/ann/STICK/photos is refused. A root without a local path is refused
        // as well.
        if (!topPath || path != topPath) {
            // The lookup succeeded, so no earlier error is overwritten here. Clearing mount below
            // makes the eject step get skipped.
            outcome.error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_MOUNTED,
                                                QCoreApplication::translate("Places", "No volume is mounted there.")
                                                    .toUtf8()
                                                    .constData());
            g_object_unref(mount);
            mount = nullptr;
        }
        g_free(topPath);
        g_object_unref(top);
    }
    if (mount) {
        // Eject is preferred, and unmount serves mounts that cannot do it. Neither is forced, so a
        // volume in use fails with an error instead of being pulled from under open files.
        if (g_mount_can_eject(mount))
            g_mount_eject_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, &ejected, &outcome);
        else
            g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, &unmounted, &outcome);
        // TRUE makes each round sleep until an event arrives, so the wait does not spin.
        while (!outcome.done)
            g_main_context_iteration(context, TRUE);
        g_object_unref(mount);
    }
    g_object_unref(file);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (!outcome.error)
        return std::nullopt;
    // Copied into the QString before the error that owns the text is freed.
    QString message = QString::fromUtf8(outcome.error->message);
    g_error_free(outcome.error);
    return message;
}

// --- Own names -------------------------------------------------------------------------------

std::optional<QString> ownName(const URL& url, const CopyProviders& copies, const ArchiveCache& archives)
{
    // The tests run in order and the first match wins; a folder that matches none goes to the
    // fallback of displayName().
    if (Trash::isTrash(url))
        return QCoreApplication::translate("Places", "Trash", "The Trash folder");
    // Folders deeper inside an unpacked archive are found here too, but only the top one passes
    // the comparison and takes the archive's file name.
    if (const auto found = archives.archive(url);
        found && PathSpelling::shortSpelling(found->top) == PathSpelling::shortSpelling(url))
        return displayString(found->archive.lastPathComponent());
    if (copies.containerCopies().engineFolder(url))
        return QCoreApplication::translate("Places", "Containers", "Sidebar section title: Docker containers");
    // The top folder of a container's or a server's copy is named by an id on disk: it takes the
    // name of what it is a copy of, which its parent, the copy root, has none of.
    if (const auto copy = copies.containerCopies().copy(url);
        copy && copy->top.lexicallyStandardized().path() == url.lexicallyStandardized().path())
        return copy->source.name;
    if (const std::optional<QString> source = copies.sourceName(url);
        source && !copies.sourceName(url.lexicallyStandardized().deletingLastPathComponent()))
        return source;
    return std::nullopt;
}

} // namespace

URL home()
{
    return folderURL(QDir::homePath().toStdString());
}

Place applications()
{
    // The folder is /usr/share/applications: its own name would read "applications".
    return Place {QCoreApplication::translate("Places", "Applications"), applicationsFolder(),
                  QLatin1String(kApplicationsSymbol), false, std::nullopt};
}

QString storedPath(const std::string& path)
{
    return displayString(path);
}

// Undoes storedPath(), which shows bytes that are not UTF-8 in escaped form. PlaceChecks keys its
// answers by the resulting bytes, so refresh() and favorites() both convert through here; a
// different conversion on one side would leave a favorite unknown.
std::string pathOfStored(const QString& stored)
{
    return bytesOfShown(stored);
}

// Must list each path that defaultFavorites() asks about, spelled the same. A folder added there
// but not here would not be tested, would stay unknown and would not get a row.
std::vector<URL> defaultCandidates(const UserFolders& folders)
{
    std::vector<URL> urls;
    for (const auto& [url, symbol] : standardPlaces(folders))
        urls.push_back(url);
    urls.push_back(applicationsFolder());
    for (const char* relative : kDeveloper)
        urls.push_back(developerFolder(folders, relative));
    return urls;
}

// Default rows need proof: a folder not yet tested is left out just like a missing one. Until the
// first check lands, the list is therefore just home and Applications.
std::vector<Place> defaultFavorites(const IsFolder& isFolder, const Name& name, const UserFolders& folders)
{
    std::vector<Place> places;
    const std::string homePath = standardizedPath(folderURL(folders.home()));
    for (const auto& [url, symbol] : standardPlaces(folders)) {
        // A user folder that is not there (a desktop without Desktop) has no row to lead nowhere.
        if (standardizedPath(url) != homePath && isFolder(url.path()) != true)
            continue;
        places.push_back(Place {name(url), url, QLatin1String(symbol), false, std::nullopt});
    }
    // Added without asking isFolder, unlike the user and developer folders.
    places.push_back(applications());
    for (const char* relative : kDeveloper) {
        const URL url = developerFolder(folders, relative);
        if (isFolder(url.path()) != true)
            continue;
        const QString path = QString::fromStdString(url.path());
        // With both ~/Code and ~/code present only ~/Code gets a row, while ~/Documents/GitHub and
        // ~/GitHub are different paths and may both appear.
        const bool listed = std::any_of(places.begin(), places.end(), [&](const Place& place) {
            return QString::fromStdString(place.url.path()).compare(path, Qt::CaseInsensitive) == 0;
        });
        if (!listed)
            places.push_back(Place {displayString(url.lastPathComponent()), url, QLatin1String(kDeveloperSymbol), false, std::nullopt});
    }
    return places;
}

// The saved favorites as rows, or the defaults when none were ever stored. A stored but empty list
// gives no rows, not the defaults.
std::vector<Place> favorites(const Prefs& preferences, const PlaceChecks& checks)
{
    const auto isFolder = [&checks](const std::string& path) { return checks.isFolder(path); };
    const auto name = [&checks](const URL& url) { return checks.name(url); };
    std::vector<Place> defaults = defaultFavorites(isFolder, name, checks.userFolders());
    const auto stored = preferences.favoritePaths();
    if (!stored)
        return defaults;
    std::vector<Place> shown;
    for (const QString& text : *stored) {
        const std::string path = pathOfStored(text);
        // Only a folder known to be missing is hidden. An unknown one stays, so saved favorites
        // show before the first check lands and while a mount hangs, in contrast to the default
        // rows.
        if (checks.isFolder(path) == false)
            continue;
        const URL url = folderURL(path);
        const std::string standardized = standardizedPath(url);
        // A saved path that is also a default takes over that row with its own symbol and title;
        // others get the plain folder symbol.
        const auto known = std::find_if(defaults.begin(), defaults.end(),
                                        [&](const Place& place) { return standardizedPath(place.url) == standardized; });
        if (known != defaults.end())
            shown.push_back(*known);
        else
            shown.push_back(Place {checks.name(url), url, QStringLiteral("folder"), false, std::nullopt});
    }
    return shown;
}

// Adds the folders among the URLs, or moves those already listed, to the place before the row at
// index `at`, or to the end without one. What is not an existing folder is dropped silently, and
// if nothing remains the preferences are left untouched.
QCoro::Task<void> addFavorites(std::vector<URL> urls, std::optional<int> at, Prefs& preferences, PlaceChecks& checks)
{
    // The checks may be destroyed while the folders are tested; the guard is asked after the wait,
    // before they are used again.
    QPointer<PlaceChecks> guard(&checks);
    std::vector<URL> standardized;
    for (const URL& url : urls)
        standardized.push_back(folderURL(url.lexicallyStandardized().path()));
    auto work = [standardized] { return existingFolders(standardized); };
    const std::vector<URL> found = co_await OwnThread::run(std::move(work));
    if (found.empty() || !guard)
        co_return;
    std::set<std::string> added;
    for (const URL& url : found)
        added.insert(url.path());
    // Read after the wait, so that changes made to the favorites meanwhile are kept.
    const std::vector<URL> shown = shownURLs(preferences, *guard);
    std::vector<URL> list = savedFavorites(preferences, shown);
    // Takes out entries about to be inserted, so a favorite dropped again moves instead of
    // appearing twice.
    std::erase_if(list, [&](const URL& url) { return added.contains(url.path()); });
    std::size_t position = list.size();
    // `at` counts shown rows, but the list may hold hidden entries, so the index is translated
    // through the row it points at. With A, X, B saved, X missing and at = 1, the shown row 1 is
    // B, which is entry 2 of the list, and the new folder goes between X and B. Rows being moved
    // are passed over, since they are no longer in the list. A negative index counts as 0; one
    // past the last row means the end.
    if (at) {
        for (std::size_t i = std::size_t(std::max(*at, 0)); i < shown.size(); ++i) {
            if (added.contains(shown[i].path()))
                continue;
            const auto entry = std::find_if(list.begin(), list.end(),
                                            [&](const URL& url) { return url.path() == shown[i].path(); });
            if (entry != list.end())
                position = std::size_t(entry - list.begin());
            break;
        }
    }
    list.insert(list.begin() + std::ptrdiff_t(position), found.begin(), found.end());
    store(preferences, list);
}

// Stores the list even when the path was not in it, so this too turns the defaults into a saved
// list.
void removeFavorite(const URL& url, Prefs& preferences, const PlaceChecks& checks)
{
    const std::string path = url.lexicallyStandardized().path();
    std::vector<URL> list = savedFavorites(preferences, shownURLs(preferences, checks));
    std::erase_if(list, [&](const URL& entry) { return entry.path() == path; });
    store(preferences, list);
}

std::vector<Place> volumes()
{
    return volumes(readMountTable(), Account::userName());
}

// Rows come from the root, the user's own mounts below /media and /run/media, and network mounts
// outside the system's folders. An ext4 disk at /data gets none, while an nfs4 mount at /mnt/nas
// does. Rows keep the order of the table.
std::vector<Place> volumes(std::string_view mountInfo, const std::string& user)
{
    const std::vector<Mount> mounts = parseMounts(mountInfo);
    // Where mounts are stacked on one point, the last is the one seen.
    std::map<std::string, std::size_t> last;
    // Has to run over the whole table first, since a later line can cover an earlier one at the
    // same point.
    for (std::size_t i = 0; i < mounts.size(); ++i)
        last[mounts[i].point] = i;
    const std::string media = "/media/" + user;
    const std::string runMedia = "/run/media/" + user;
    std::vector<Place> places;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        const Mount& mount = mounts[i];
        if (last[mount.point] != i)
            continue;
        const bool isRoot = mount.point == "/";
        // Without a user name no mount counts as removable.
        const bool removable = !user.empty() && (isUnder(mount.point, media) || isUnder(mount.point, runMedia));
        const bool network = isNetworkType(mount.type);
        if (!isRoot && !removable && !(network && !isSystemPoint(mount.point)))
            continue;
        if (isHiddenPoint(mount.point))
            continue;
        const bool local = MountPoints::isLocalType(mount.type) || !network;
        Place place;
        place.url = folderURL(mount.point);
        place.title = isRoot ? QCoreApplication::translate("Places", "File System")
                             : displayString(place.url.lastPathComponent());
        // For example, vfat at /media/ann/STICK is an external drive and cifs at /mnt/nas is a
        // network volume. PlaceChecks compares with "network" to pick the volumes that need a
        // remount address, so the text must match there.
        place.symbol = !local ? QStringLiteral("network") : removable ? QStringLiteral("externaldrive")
                                                                     : QStringLiteral("internaldrive");
        // The root cannot be ejected, even when it is mounted over the network.
        place.isEjectable = !isRoot && (!local || removable);
        places.push_back(std::move(place));
    }
    return places;
}

std::map<URL, URL> remountAddressesNow(const std::vector<URL>& volumes)
{
    std::map<std::string, Mount> byPoint;
    // A later mount on the same point replaces the earlier one, which matches the row volumes()
    // shows.
    for (Mount& mount : parseMounts(readMountTable()))
        byPoint.insert_or_assign(mount.point, std::move(mount));
    std::map<URL, URL> addresses;
    for (const URL& volume : volumes) {
        // Finds a volume by its exact mount point. One unmounted since, or whose source yields no
        // address, is simply absent from the result.
        const auto found = byPoint.find(volume.path());
        if (found == byPoint.end())
            continue;
        if (auto address = remountAddress(found->second))
            addresses.emplace(volume, std::move(*address));
    }
    return addresses;
}

QCoro::Task<std::map<URL, URL>> remountAddresses(std::vector<URL> volumes)
{
    // The task owns the list, so nothing on the other thread refers to the caller's data.
    auto work = [volumes = std::move(volumes)] { return remountAddressesNow(volumes); };
    co_return co_await OwnThread::run(std::move(work));
}

// Returns at once; success is not reported, and the volume's row goes away when the mount table
// changes and a check lands.
void eject(const URL& volume, EjectFailed failed)
{
    const std::string path = volume.path();
    const QString shown = displayString(volume.lastPathComponent());
    // The thread gets copies of the two texts and the callback, so it does not depend on the
    // caller's URL. An empty callback means that a failure is dropped.
    OwnThread::start([path, shown, failed = std::move(failed)] {
        const auto error = ejectNow(path);
        if (!error || !failed)
            return;
        // The callback runs on the main thread, not on the one that waited for GIO.
        onMain([failed, shown, error] {
            failed(QCoreApplication::translate("Places", "“%1” couldn’t be ejected").arg(shown),
                   QCoreApplication::translate("Places", "Close any files from it that are open in other apps, then "
                                                         "try again. (%1)")
                       .arg(*error));
        });
    });
}

QString displayName(const URL& url, const CopyProviders& copies, const ArchiveCache& archives, FolderNames& names)
{
    if (auto own = ownName(url, copies, archives))
        return *own;
    // Main thread only. May answer with the name on disk first and announce a better one later
    // through FolderNames.
    return names.name(url);
}

QString displayName(const URL& url, const CopyProviders& copies, const ArchiveCache& archives, const PlaceChecks& checks)
{
    if (auto own = ownName(url, copies, archives))
        return *own;
    // Answers from the last check and starts no read of its own.
    return checks.name(url);
}

} // namespace vf::Places
