/*
 * Moves files into and out of the desktop trash, lists and empties it, and finds where an item
 * came from. A trash root holds files/ with the items, info/ with one record per item, and a cache
 * of folder sizes; the root lies in the user's data folder or at the top of the item's disk.
 * Moving in goes from sourceOf() through the choice of a Place to place(), which reserves the name
 * by its record before the item moves. Coming back, record() reads that file and location() checks
 * the path in it. The coroutine functions run the blocking work through OwnThread::run, and a
 * mutex guards rewrites of the size cache.
 */
#include "Trash/Trash.h"

#include "Files/FileStatus.h"
#include "Platform/Account.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "Platform/MoveItem.h"
#include "Platform/SmallFile.h"
#include "Platform/WriteAll.h"
#include "Support/FileTime.h"
#include "Support/MountPoints.h"
#include "Support/OwnThread.h"
#include "Support/PathSpelling.h"
#include "Support/PathText.h"
#include "Support/RealPath.h"

#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vf::Trash {

namespace {

using namespace std::chrono_literals;

constexpr char kInfoSuffix[] = ".trashinfo";
// sizeof counts the closing zero, so one is taken off: ten characters remain.
constexpr std::size_t kInfoSuffixLength = sizeof kInfoSuffix - 1;
constexpr char kSizesName[] = "directorysizes";
// Bounds the recursion of removeTree() and diskUsage(), both of which hold one open descriptor per
// level. The item itself is level 0.
constexpr int kMaxDepth = 127;
// Longest file name in bytes, not characters, which is why trashName() has to cut with care.
constexpr std::size_t kNameMax = 255;
// Larger records are treated as unreadable. A path of 4096 bytes with each one percent-encoded
// takes 12288, well below this.
constexpr off_t kRecordLimit = 65536;
constexpr off_t kSizesLimit = 16 * 1024 * 1024;
constexpr int kMaxAttempts = 1000;
constexpr auto kFreshRecord = std::chrono::minutes(1);
constexpr std::uint32_t kExfatMagic = 0x2011BAB0;

// The size cache is rewritten whole; one writer at a time inside the process.
std::mutex g_sizesMutex;

// Changes ASCII letters only; bytes of multi-byte characters pass through untouched, whatever the
// locale.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

std::string dataHome()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative or empty value is ignored, so the result does not depend on the current
    // directory.
    if (data && data[0] == '/')
        return URL::lexicalPath(data);
    return URL::lexicalPath(joined(Account::homeFolder(), ".local/share"));
}

std::string shortPath(const URL& url)
{
    return PathSpelling::shortSpelling(url);
}

// On a home that ignores case, two spellings of the same folder must count as one; elsewhere they
// are different folders.
bool sameHomePath(const std::string& a, const std::string& b)
{
    return homeIgnoresCase() ? lowered(a) == lowered(b) : a == b;
}

// The disk's top when the path is the trash root of a disk for this user.
std::optional<std::string> topOfRoot(const std::string& root)
{
    // Two layouts are recognised for user 1000: "/media/usb/.Trash-1000" and
    // "/media/usb/.Trash/1000". Both give "/media/usb".
    const std::string last = lastComponent(root);
    std::string top;
    if (last == ".Trash-" + uid())
        top = parentOf(root);
    else if (last == uid() && lastComponent(parentOf(root)) == ".Trash")
        top = parentOf(parentOf(root));
    else
        return std::nullopt;
    // The name alone proves nothing: a folder called ".Trash-1000" in some ordinary directory is
    // not a trash, so the top must be a known mount point.
    if (!MountPoints::recent().contains(top))
        return std::nullopt;
    return top;
}

bool isRealFolder(const std::string& path)
{
    const auto status = FileStatus::ofPath(path);
    return status && FileStatus::isFolder(*status);
}

FileDescriptor openFolderAt(int at, const std::string& name)
{
    // O_NOFOLLOW makes the open fail when the last component is a link, so work relative to the
    // descriptor stays in the folder that was named. O_CLOEXEC keeps it from started programs.
    return FileDescriptor(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

FileDescriptor openFolder(const std::string& path)
{
    return openFolderAt(AT_FDCWD, path);
}

// Formats local time without a zone, the form that parseLocalTime() reads back.
std::string localTime(std::time_t when)
{
    std::tm parts {};
    ::localtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}

std::optional<Date> parseLocalTime(const std::string& text)
{
    std::tm parts {};
    const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    if (!end)
        return std::nullopt;
    // The text does not say whether summer time applied; -1 lets mktime() work it out for that
    // day.
    parts.tm_isdst = -1;
    const std::time_t when = std::mktime(&parts);
    if (when == static_cast<std::time_t>(-1))
        return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::from_time_t(when));
}

Date dateOf(const struct statx_timestamp& stamp)
{
    return fileTime(stamp.tv_sec, stamp.tv_nsec);
}

// Reads a small regular file relative to a folder without following a link; nothing when it is
// missing, not a regular file or larger than the limit.
std::optional<std::string> readSmallFile(int folder, const std::string& name, off_t limit)
{
    const auto opened = SmallFile::openAt(folder, name, limit, SmallFile::Links::refuse);
    if (!opened)
        return std::nullopt;
    const auto bytes = SmallFile::readOpened(opened->fd.get(), limit);
    if (!bytes)
        return std::nullopt;
    return bytes->toStdString();
}

// --- Removing by descriptor ---------------------------------------------------------------

int removeTree(int dir, const std::string& name, int depth, const Listing& listing)
{
    // Tried first because it settles files and links in one call, and a link is removed without
    // touching its target. For a folder it fails and the rest of the function takes over.
    if (::unlinkat(dir, name.c_str(), 0) == 0)
        return 0;
    // Kept at once, since the calls below overwrite errno.
    const int e = errno;
    if (depth > kMaxDepth)
        return ELOOP;
    struct statx status {};
    if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE, &status) == 0
        && S_ISDIR(status.stx_mode) && !(status.stx_attributes & STATX_ATTR_IMMUTABLE)
        && (status.stx_mode & S_IRWXU) != S_IRWXU) {
        // A folder the owner cannot list or change would otherwise stay with everything in it.
        ::fchmodat(dir, name.c_str(), (status.stx_mode & 07777) | S_IRWXU, 0);
    }
    FileDescriptor sub = openFolderAt(dir, name);
    if (!sub)
        return errno == ENOTDIR || errno == ELOOP ? e : errno;
    int result = 0;
    std::vector<std::string> children;
    if (auto names = listing(sub.get()))
        children = std::move(*names);
    else
        result = names.error() == ENOENT ? EIO : names.error();
    for (const std::string& child : children) {
        const int c = removeTree(sub.get(), child, depth + 1, listing);
        // The first error is kept and the loop goes on, so one stubborn child does not save its
        // siblings. A child that vanished meanwhile is no error.
        if (result == 0)
            result = c == ENOENT ? 0 : c;
    }
    sub.reset();
    if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0)
        return 0;
    // When a child stayed behind, its error says more than the ENOTEMPTY that follows from it.
    return result != 0 ? result : errno;
}

// --- The size cache ------------------------------------------------------------------------

std::uint64_t diskUsage(int dir, const std::string& name, int depth)
{
    struct statx status {};
    if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BLOCKS, &status) != 0)
        return 0;
    // stx_blocks counts units of 512 bytes whatever the file system's own block size: 16 blocks
    // are 8192 bytes.
    std::uint64_t total = status.stx_blocks * 512;
    if (!S_ISDIR(status.stx_mode) || depth > kMaxDepth)
        return total;
    FileDescriptor sub = openFolderAt(dir, name);
    if (!sub)
        return total;
    if (auto names = DirectoryEntryName::names(sub.get())) {
        for (const std::string& child : *names)
            total += diskUsage(sub.get(), child, depth + 1);
    }
    return total;
}

// One entry of the size cache. The decoded name serves comparison; the stored text is written back
// as it was, so entries that are not being changed keep their exact form.
struct SizeLine {
    std::string name;   // decoded
    std::string text;   // the line as stored
};

std::vector<SizeLine> readSizes(int root)
{
    std::vector<SizeLine> lines;
    const auto bytes = readSmallFile(root, kSizesName, kSizesLimit);
    if (!bytes)
        return lines;
    std::istringstream in(*bytes);
    std::string line;
    while (std::getline(in, line)) {
        // A line is "size mtime name". The name is percent-encoded, so it has no spaces and starts
        // after the second one: "8192 77 My%20Folder" gives "My Folder". Lines that do not fit are
        // left out, and so vanish at the next rewrite.
        const auto first = line.find(' ');
        const auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
        if (second == std::string::npos)
            continue;
        if (auto name = decodePath(std::string_view(line).substr(second + 1)))
            lines.push_back({std::move(*name), line});
    }
    return lines;
}

// Replaces the cache in one step, so that a reader sees the old or the new one whole.
void writeSizes(int root, const std::vector<SizeLine>& lines)
{
    // An empty cache is represented by no file at all.
    if (lines.empty()) {
        ::unlinkat(root, kSizesName, 0);
        return;
    }
    std::string bytes;
    for (const SizeLine& line : lines)
        bytes += line.text + '\n';
    std::random_device random;
    // Another try is made only when the random name is taken; any other failure leaves the old
    // cache in place, since nothing but the size display depends on it.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char temporary[48];
        std::snprintf(temporary, sizeof temporary, ".%s.%08x", kSizesName, static_cast<unsigned>(random()));
        // The temporary file is made in the same folder because a rename replaces a file in one
        // step only within one file system.
        FileDescriptor fd(::openat(root, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST)
                continue;
            return;
        }
        const bool written = writeAll(fd.get(), bytes).has_value();
        fd.reset();
        // A partly written file must not replace the cache, so it is deleted, as it is when the
        // rename fails.
        if (!written || ::renameat(root, temporary, root, kSizesName) != 0)
            ::unlinkat(root, temporary, 0);
        return;
    }
}

void addSize(int root, int files, int info, const std::string& name)
{
    // Measured before the lock is taken: walking a large folder can take long and would hold up
    // other writers.
    const std::uint64_t size = diskUsage(files, name, 0);
    const auto record = FileStatus::at(info, name + kInfoSuffix);
    // The record's modification time goes into the line, tying the size to this record and not to
    // an earlier item of the same name.
    const long long mtime = record ? static_cast<long long>(record->stx_mtime.tv_sec) : 0;
    std::lock_guard lock(g_sizesMutex);
    auto lines = readSizes(root);
    // An older line for the name goes first, so a name has one entry at most.
    std::erase_if(lines, [&](const SizeLine& line) { return line.name == name; });
    lines.push_back({name, std::to_string(size) + ' ' + std::to_string(mtime) + ' ' + encodePath(name)});
    writeSizes(root, lines);
}

// Drops the entries of folders no longer in files/.
void pruneSizes(int root, int files)
{
    std::lock_guard lock(g_sizesMutex);
    auto lines = readSizes(root);
    const std::size_t before = lines.size();
    std::erase_if(lines, [&](const SizeLine& line) {
        const auto status = FileStatus::at(files, line.name);
        // Only a definite "not there" drops an entry; after any other error the folder may still
        // exist.
        return !status && errno == ENOENT;
    });
    // The file is left alone when nothing was dropped.
    if (lines.size() != before)
        writeSizes(root, lines);
}

// Removes the records whose item is gone from files/ (left by a put back or a removal that was
// cut short), so that no program lists a ghost. A record younger than a minute may belong to an
// item being trashed right now, whose record is written before the item moves in.
void removeOrphanRecords(int info, int files)
{
    const auto names = DirectoryEntryName::names(info);
    if (!names)
        return;
    const auto now = std::chrono::system_clock::now();
    for (const std::string& name : *names) {
        // The length test also skips a file called just ".trashinfo", which would name an empty
        // item. "a.txt.trashinfo" stands for the item "a.txt".
        if (name.size() <= kInfoSuffixLength || !name.ends_with(kInfoSuffix))
            continue;
        const std::string item = name.substr(0, name.size() - kInfoSuffixLength);
        // As in pruneSizes(), an error other than ENOENT does not prove the item gone, and the
        // record is kept.
        if (FileStatus::at(files, item) || errno != ENOENT)
            continue;
        struct statx status {};
        // A record with a time in the future gives a negative age, which is below the limit too,
        // so it stays.
        if (::statx(info, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME, &status) != 0
            || !S_ISREG(status.stx_mode) || now - dateOf(status.stx_mtime) < kFreshRecord)
            continue;
        ::unlinkat(info, name.c_str(), 0);
    }
}

// --- Where an item goes ---------------------------------------------------------------------

struct Place {
    std::string rootPath;
    FileDescriptor root;
    FileDescriptor files;
    FileDescriptor info;
    std::string recordedPath;   // the Path= value before encoding
};

// The data folder may not exist yet. The nearest existing parent tells on which device it would be
// made; the climb ends at "/".
std::optional<std::uint64_t> deviceOfNearest(std::string path)
{
    for (;;) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0)
            return status.st_dev;
        if (path == "/")
            return std::nullopt;
        path = parentOf(path);
    }
}

// Makes the folder and its missing parents, new ones private to the user.
bool makeFolders(const std::string& path)
{
    if (isRealFolder(path))
        return true;
    struct stat status {};
    // stat() follows links, so a data folder that is a link to a real folder is accepted.
    if (::stat(path.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode);
    if (path != "/" && !makeFolders(parentOf(path)))
        return false;
    // EEXIST is a success: another program may have made the folder between the test and this
    // call.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A folder below `at` owned by the user, made when missing, never through a link.
FileDescriptor ownFolder(int at, const std::string& name)
{
    if (::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Opened again even when mkdirat() has just made it, so that the ownership check applies to
    // the folder that will really be used.
    FileDescriptor fd = openFolderAt(at, name);
    if (!fd)
        return {};
    const auto status = FileStatus::of(fd.get());
    if (!status || status->stx_uid != ::getuid())
        return {};
    return fd;
}

bool openParts(Place& place)
{
    place.files = ownFolder(place.root.get(), "files");
    place.info = ownFolder(place.root.get(), "info");
    return place.files && place.info;
}

std::optional<Place> homePlace(const std::string& itemPath)
{
    const std::string data = dataHome();
    if (!makeFolders(data))
        return std::nullopt;
    // Opened without O_NOFOLLOW: the data folder itself may be a link, while "Trash" below it may
    // not, as ownFolder() refuses one.
    FileDescriptor dataFd(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dataFd)
        return std::nullopt;
    Place place;
    place.rootPath = joined(data, "Trash");
    place.root = ownFolder(dataFd.get(), "Trash");
    if (!place.root || !openParts(place))
        return std::nullopt;
    // The home trash records the path as given, which for the callers that move an item is
    // absolute.
    place.recordedPath = itemPath;
    return place;
}

std::optional<Place> diskPlace(const std::string& itemPath, std::uint64_t device)
{
    // The disk's top: the highest folder above the item still on its device.
    std::string top = parentOf(itemPath);
    // Climbs while the parent is on the same device. For "/media/usb/docs/a.txt" it goes from
    // "/media/usb/docs" to "/media/usb" and stops there, because "/media" belongs to another
    // device.
    while (top != "/") {
        struct stat status {};
        const std::string up = parentOf(top);
        if (::stat(up.c_str(), &status) != 0 || status.st_dev != device)
            break;
        top = up;
    }
    FileDescriptor topFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFd)
        return std::nullopt;
    Place place;
    // A shared ".Trash" counts only as a real folder with the sticky bit, so that other users
    // cannot swap the per-user folders in it.
    if (FileDescriptor shared = openFolderAt(topFd.get(), ".Trash")) {
        const auto status = FileStatus::of(shared.get());
        if (status && (status->stx_mode & S_ISVTX)) {
            place.root = ownFolder(shared.get(), uid());
            place.rootPath = joined(joined(top, ".Trash"), uid());
            // A shared trash whose parts cannot be opened is given up, and an empty root leads to
            // the per-user folder below.
            if (place.root && !openParts(place))
                place.root.reset();
        }
    }
    if (!place.root) {
        place.rootPath = joined(top, ".Trash-" + uid());
        place.root = ownFolder(topFd.get(), ".Trash-" + uid());
        if (!place.root || !openParts(place))
            return std::nullopt;
    }
    // Disk trashes record the path relative to the top, so it stays right when the disk is mounted
    // elsewhere: "/media/usb/docs/a.txt" becomes "docs/a.txt". For the top "/" only the leading
    // slash goes.
    place.recordedPath = top == "/" ? itemPath.substr(1) : itemPath.substr(top.size() + 1);
    return place;
}

// The name in files/ for a given attempt: the item's name, then "name.2", "name.3", …, cut so
// that the record's name still fits, never inside a UTF-8 character.
std::string trashName(const std::string& name, int attempt)
{
    const std::string suffix = attempt == 1 ? std::string() : "." + std::to_string(attempt);
    // The record's name is the longer of the two, so its suffix sets the limit: 255 - 10 leaves
    // 245 bytes at the first attempt, and 243 with ".2" added.
    const std::size_t room = kNameMax - kInfoSuffixLength - suffix.size();
    std::string stem = name;
    if (stem.size() > room) {
        std::size_t cut = room;
        if (isValidUTF8(name)) {
            // Bytes of the form 10xxxxxx continue a character. If a two-byte character sits at 244
            // and 245 and the room is 245, the first byte cut off is a continuation, so the cut
            // moves back to 244.
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
                --cut;
        }
        stem = name.substr(0, cut);
    }
    return stem + suffix;
}

} // namespace

QString Unavailable::message() const
{
    return QCoreApplication::translate("Trash", "The disk has no Trash.");
}

const std::string& uid()
{
    // The number as text, since it is used in folder names; worked out once, on the first call.
    static const std::string value = std::to_string(::getuid());
    return value;
}

std::string homeRootPath()
{
    return joined(dataHome(), "Trash");
}

std::string homePath()
{
    return joined(homeRootPath(), "files");
}

URL home()
{
    return URL::fileURL(homePath(), true);
}

bool makeHome()
{
    // The empty path is never written anywhere: homePlace() makes and opens the folders, and a
    // record arises only in place().
    return homePlace(std::string()).has_value();
}

bool homeIgnoresCase()
{
    // Asked once per data folder: recognition runs while menus are built, and a home on a hung
    // network disk must not stall them on every call.
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    const std::string data = dataHome();
    {
        // The lock covers the map alone and not the statfs() below, so a slow disk does not keep
        // other threads from reading known answers. Two threads may both ask; emplace() keeps the
        // first answer.
        std::lock_guard lock(mutex);
        if (const auto found = known.find(data); found != known.end())
            return found->second;
    }
    struct statfs info {};
    std::string path = data;
    bool ignores = false;
    for (;;) {
        // Climbs to the nearest existing folder, because a data folder not made yet will share its
        // file system.
        if (::statfs(path.c_str(), &info) == 0) {
            const auto type = static_cast<std::uint32_t>(info.f_type);
            ignores = type == MSDOS_SUPER_MAGIC || type == kExfatMagic;
            break;
        }
        if (path == "/")
            break;
        path = parentOf(path);
    }
    std::lock_guard lock(mutex);
    known.emplace(data, ignores);
    return ignores;
}

// True for a files/ folder of the home trash or of a disk's trash, judged by spelling and the
// mount table; the folder need not exist.
bool isTrash(const URL& url)
{
    if (!url.isFileURL())
        return false;
    const std::string s = shortPath(url);
    if (sameHomePath(s, homePath()))
        return true;
    return lastComponent(s) == "files" && topOfRoot(parentOf(s)).has_value();
}

bool isTrashAnySpelling(const URL& url)
{
    if (isTrash(url))
        return true;
    if (!url.isFileURL() || url.path() == "/")
        return false;
    // Only the parent's links are resolved; the last component stays as given, so a link that
    // merely points to a trash is not taken for one.
    const std::string parent = RealPath::of(url.deletingLastPathComponent().path());
    return isTrash(URL::fileURL(joined(parent, url.lastPathComponent()), true));
}

bool isInTrash(const URL& url)
{
    if (!url.isFileURL())
        return false;
    const std::string s = shortPath(url);
    const std::string homeRoot = homeRootPath();
    const bool ignore = homeIgnoresCase();
    const std::string prefix = homeRoot + "/";
    // The slash at the end of the prefix keeps "Trash2" from matching "Trash". Everything below
    // the root counts, info/ included, but not files/ itself, which is the trash and not something
    // in it.
    if ((ignore ? lowered(s).starts_with(lowered(prefix)) : s.starts_with(prefix)))
        return !sameHomePath(s, homePath());
    // A cheap test that spares ordinary paths the climb and the look at the mount table.
    if (s.find("/.Trash") == std::string::npos)
        return false;
    for (std::string p = parentOf(s); p != "/"; p = parentOf(p)) {
        if (topOfRoot(p))
            return s != joined(p, "files");
    }
    return false;
}

// True only for direct children of files/. What lies deeper in a trashed folder has no record of
// its own, so record() and the move functions do not take it.
bool contains(const URL& url)
{
    if (!url.isFileURL() || url.path() == "/")
        return false;
    return isTrash(url.deletingLastPathComponent());
}

std::string rootOf(const URL& trashFolder)
{
    return parentOf(shortPath(trashFolder));
}

// The folder against which a relative path in a record is read: the data folder for the home
// trash, otherwise the disk's top. Both "/media/usb/.Trash-1000/files" and
// "/media/usb/.Trash/1000/files" give "/media/usb".
std::string baseOf(const URL& trashFolder)
{
    const std::string root = rootOf(trashFolder);
    if (sameHomePath(root, homeRootPath()))
        return dataHome();
    if (lastComponent(root) == uid() && lastComponent(parentOf(root)) == ".Trash")
        return parentOf(parentOf(root));
    return parentOf(root);
}

std::vector<URL> folders()
{
    std::vector<URL> result;
    const std::string homeFiles = homePath();
    if (isRealFolder(homeFiles))
        result.push_back(URL::fileURL(homeFiles, true));
    std::ifstream table("/proc/self/mountinfo");
    std::stringstream text;
    text << table.rdbuf();
    for (const auto& [point, type] : MountPoints::parseMountTypes(text.str())) {
        if (!MountPoints::isLocalType(type))
            continue;
        // A disk can have both kinds of trash at once, so both are looked for. The shared one
        // needs the sticky bit here just as it does in diskPlace().
        const std::string shared = joined(point, ".Trash");
        std::vector<std::string> candidates;
        if (const auto status = FileStatus::ofPath(shared);
            status && FileStatus::isFolder(*status) && (status->stx_mode & S_ISVTX))
            candidates.push_back(joined(joined(shared, uid()), "files"));
        candidates.push_back(joined(joined(point, ".Trash-" + uid()), "files"));
        for (const std::string& candidate : candidates) {
            // Folders that do not exist are skipped and not made: listing leaves the disks
            // unchanged.
            if (candidate != homeFiles && isRealFolder(parentOf(candidate)) && isRealFolder(candidate))
                result.push_back(URL::fileURL(candidate, true));
        }
    }
    return result;
}

namespace {

// udev writes unsafe bytes of a label as "\xNN".
std::string udevDecoded(const std::string& name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Both digits are checked before std::stoi, which would throw on anything else.
        // "My\x20Disk" becomes "My Disk", and an incomplete sequence is copied as it stands.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(name[i + 2]))
            && std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16)));
            // The loop adds the fourth step itself.
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

std::optional<std::string> labelOf(dev_t device)
{
    FileDescriptor labels = openFolder("/dev/disk/by-label");
    if (!labels)
        return std::nullopt;
    const auto names = DirectoryEntryName::names(labels.get());
    if (!names)
        return std::nullopt;
    for (const std::string& name : *names) {
        struct stat status {};
        // The entries are links to device nodes. Flag 0 follows them, and st_rdev is then the
        // number of the disk, the same one that files on it carry in st_dev. File systems without
        // a block device find no match.
        if (::fstatat(labels.get(), name.c_str(), &status, 0) == 0 && S_ISBLK(status.st_mode) && status.st_rdev == device)
            return udevDecoded(name);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> diskLabel(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    auto label = labelOf(status.st_dev);
    // An empty label is as good as none for a caller that wants to show a name.
    if (!label || label->empty())
        return std::nullopt;
    return label;
}

QString diskName(const URL& trashFolder)
{
    struct stat status {};
    const bool known = ::stat(trashFolder.path().c_str(), &status) == 0;
    if (known) {
        // The names are tried in order: the disk's label, then "Home" for the home trash or a
        // trash on the home folder's device, then the last part of the mount point.
        if (auto label = labelOf(status.st_dev); label && !label->empty())
            return displayString(*label);
    }
    struct stat home {};
    const char* homeFolder = std::getenv("HOME");
    if (sameHomePath(trashFolder.path(), homePath())
        || (known && homeFolder && ::stat(homeFolder, &home) == 0 && home.st_dev == status.st_dev))
        return QCoreApplication::translate("Trash", "Home");
    const std::string top = baseOf(trashFolder);
    // The root has no last component worth showing, so it appears as "/".
    return displayString(top == "/" ? top : lastComponent(top));
}

QCoro::Task<std::vector<Contents>> contents()
{
    auto list = [] { return folders(); };
    const std::vector<URL> found = co_await OwnThread::run(std::move(list));
    co_return co_await contentsOf(found);
}

QCoro::Task<std::vector<Contents>> contentsOf(std::vector<URL> folders)
{
    // The list is moved into the closure, so it lives as long as the work does, whatever the
    // caller does with its own.
    auto work = [folders = std::move(folders)] {
        std::vector<Contents> result;
        for (const URL& folder : folders) {
            Contents entry;
            entry.folder = folder;
            if (FileDescriptor fd = openFolder(folder.path())) {
                // A folder that cannot be opened or listed still gets its entry, with the count
                // left at its initial value. The ".DS_Store" file is not counted, in line with
                // isHomeEmpty() and emptyNow().
                if (auto names = DirectoryEntryName::names(fd.get()))
                    entry.count = static_cast<int>(std::count_if(names->begin(), names->end(),
                                                                 [](const std::string& n) { return n != ".DS_Store"; }));
            }
            entry.disk = diskName(folder);
            result.push_back(std::move(entry));
        }
        return result;
    };
    co_return co_await OwnThread::run(std::move(work));
}

bool isHomeEmpty()
{
    DIR* dir = ::opendir(homePath().c_str());
    // A home trash that was never made is empty; one that cannot be opened is reported the same
    // way.
    if (!dir)
        return true;
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        const auto name = DirectoryEntryName::read(entry);
        // A name that cannot be read still belongs to something that is there.
        if (!name) {
            empty = false;
            break;
        }
        if (*name == "." || *name == ".." || *name == ".DS_Store")
            continue;
        // The first real entry settles the answer, so a full trash costs no more than a few reads.
        empty = false;
        break;
    }
    ::closedir(dir);
    return empty;
}

QCoro::Task<QString> homeSymbol()
{
    auto work = [] { return isHomeEmpty() ? QStringLiteral("trash") : QStringLiteral("trash.fill"); };
    co_return co_await OwnThread::run(std::move(work));
}

QCoro::Task<Emptied> empty(std::vector<URL> folders)
{
    auto work = [folders = std::move(folders)] { return emptyNow(folders); };
    co_return co_await OwnThread::run(std::move(work));
}

// Empties the given files/ folders one after the other. A failure is noted and the work goes on
// with the next item, so the result can hold both removed items and failures. The listing function
// can be replaced by the caller; removeTree() uses the same one all the way down.
Emptied emptyNow(const std::vector<URL>& folders, const Listing& givenListing)
{
    const Listing listing = givenListing ? givenListing : Listing(&DirectoryEntryName::names);
    Emptied result;
    for (const URL& folder : folders) {
        const std::string path = folder.path();
        FileDescriptor root = openFolder(parentOf(path));
        // Going through the parent's descriptor keeps files/, info/ and the size cache within one
        // and the same root.
        FileDescriptor files = root ? openFolderAt(root.get(), lastComponent(path)) : FileDescriptor();
        if (!files) {
            // A trash that is not there is already empty and therefore no failure.
            if (errno != ENOENT)
                result.failures.push_back({folder, errno});
            continue;
        }
        FileDescriptor info = openFolderAt(root.get(), "info");
        int listingError = 0;
        std::vector<std::string> names;
        if (auto listed = listing(files.get()))
            names = std::move(*listed);
        else
            listingError = listed.error() == ENOENT ? EIO : listed.error();
        for (const std::string& name : names) {
            const int r = removeTree(files.get(), name, 0, listing);
            if (r == 0 || r == ENOENT) {
                // The record goes after the item: if the removal fails, the item can still be put
                // back, and if the work is cut short in between, removeOrphanRecords() clears the
                // leftover later.
                if (info)
                    ::unlinkat(info.get(), (name + kInfoSuffix).c_str(), 0);
            }
            // An item that something else removed first is neither counted nor reported, and
            // ".DS_Store" is not one the user put there.
            if (name == ".DS_Store" || r == ENOENT)
                continue;
            if (r != 0)
                result.failures.push_back({URL::fileURL(joined(path, name)), r});
            else
                ++result.removed;
        }
        // The sweep for orphans waits for a complete listing; otherwise the folder itself is
        // reported as failed.
        if (listingError)
            result.failures.push_back({folder, listingError});
        else if (info)
            removeOrphanRecords(info.get(), files.get());
        pruneSizes(root.get(), files.get());
    }
    return result;
}

// Reads the record beside the item. Nothing comes back when the item is not directly in a trash or
// the record is missing, too large or without a usable path; a missing or unreadable date is
// tolerated and leaves that field empty.
std::optional<Record> record(const URL& item)
{
    if (!contains(item))
        return std::nullopt;
    const std::string folder = item.deletingLastPathComponent().path();
    FileDescriptor info = openFolder(joined(parentOf(folder), "info"));
    if (!info)
        return std::nullopt;
    const auto bytes = readSmallFile(info.get(), item.lastPathComponent() + kInfoSuffix, kRecordLimit);
    if (!bytes)
        return std::nullopt;
    std::istringstream in(*bytes);
    std::string line;
    bool inGroup = false;
    std::optional<std::string> path;
    std::optional<Date> deletion;
    while (std::getline(in, line)) {
        // Accepts line ends written as CR LF; the CR would otherwise become part of the path.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Keys count only inside this group, so a "Path=" in another group is ignored.
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (!inGroup)
            continue;
        // The first value that can be decoded wins; later ones are ignored.
        if (line.starts_with("Path=") && !path)
            path = decodePath(std::string_view(line).substr(5));
        else if (line.starts_with("DeletionDate=") && !deletion)
            deletion = parseLocalTime(line.substr(13));
    }
    if (!path || path->empty())
        return std::nullopt;
    return Record{std::move(*path), deletion};
}

// Turns a recorded path into the place to put the item back to, or nothing when that place is not
// acceptable. Any program can write a record, so the path is checked part by part and not taken at
// its word.
std::optional<URL> location(const Record& record, const URL& item, const URL& trashFolder)
{
    (void)item;
    const std::string folderPath = shortPath(trashFolder);
    const bool isHome = sameHomePath(folderPath, homePath());
    const std::string base = baseOf(trashFolder);
    // Relative paths start at the trash's base: "docs/a.txt" in the trash of "/media/usb" means
    // "/media/usb/docs/a.txt".
    const std::string full = record.path[0] == '/' ? record.path : joined(base, record.path);
    // A decoded "%00" would end the path early in system calls, which would then see another path
    // than the one checked here.
    if (full.find('\0') != std::string::npos)
        return std::nullopt;
    // The disk's top, from where each folder on the way is checked.
    const std::string root = isHome ? std::string("/") : base;
    // A record on a disk may only name places on that disk; the added slash keeps "/media/usb2"
    // from passing for "/media/usb".
    if (root != "/" && !full.starts_with(root + "/"))
        return std::nullopt;
    std::vector<std::string> parts;
    std::string rest = root == "/" ? full.substr(1) : full.substr(root.size() + 1);
    std::size_t start = 0;
    // Splits by hand: doubled slashes give empty parts, which are dropped.
    while (start <= rest.size()) {
        const auto slash = rest.find('/', start);
        const std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty())
            parts.push_back(part);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // A path that ends in a slash names no item and is refused.
    if (parts.empty() || rest.ends_with('/'))
        return std::nullopt;
    for (const std::string& part : parts) {
        // With ".." allowed, the prefix test above would prove nothing.
        if (part == "." || part == "..")
            return std::nullopt;
    }
    const std::string name = parts.back();
    parts.pop_back();
    const auto trashStatus = FileStatus::ofPath(folderPath);
    if (!trashStatus)
        return std::nullopt;
    const std::uint64_t device = FileStatus::device(*trashStatus);
    std::string current = root;
    bool probing = true;
    for (const std::string& part : parts) {
        current = joined(current, part);
        // Once a folder is missing, nothing below it can exist either, so the rest of the path is
        // put together without asking the disk.
        if (!probing)
            continue;
        const auto status = FileStatus::ofPath(current);
        if (!status) {
            probing = false;
            continue;
        }
        if (!FileStatus::isFolder(*status) || FileStatus::device(*status) != device)
            return std::nullopt;
    }
    const URL result = URL::fileURL(joined(current, name));
    if (isInTrash(result) || isTrash(result))
        return std::nullopt;
    // The same test with the existing part of the path resolved.
    std::string existing = parentOf(result.path());
    std::string missing = name;
    // The missing tail cannot be resolved, so it is split off: with "/media/usb/docs" present and
    // "old" gone, "old/a.txt" is set aside and only the front part goes through RealPath. A link
    // that leads into a trash shows up this way.
    while (existing != "/" && ::access(existing.c_str(), F_OK) != 0) {
        missing = joined(lastComponent(existing), missing);
        existing = parentOf(existing);
    }
    const URL canonical = URL::fileURL(joined(RealPath::of(existing), missing));
    if (isInTrash(canonical) || isTrash(canonical))
        return std::nullopt;
    // The path as recorded is returned, not the resolved one, which served the test alone.
    return result;
}

// Finds the origin of each item from two sources: the caller's history of moves and the record on
// disk. Items for which neither gives an answer are left out of the map, so its size can be
// smaller than the list's.
std::map<URL, URL> originalLocationsNow(const std::vector<URL>& items, const MovedFrom& history,
                                        const RecordReader& givenRecords)
{
    const RecordReader records = givenRecords ? givenRecords : RecordReader(&Trash::record);
    std::map<URL, URL> result;
    std::vector<URL> candidates;
    for (const URL& item : items) {
        if (contains(item))
            candidates.push_back(item);
    }
    if (candidates.empty())
        return result;
    const auto fromHistory = history ? history(candidates) : std::map<std::string, std::pair<URL, Date>>();
    for (const URL& item : candidates) {
        // The record belongs to the item by name; a chmod, a tag or another program's rename
        // moves the item's status-change time, never this.
        const auto rec = records(item);
        const std::string key = item.lexicallyStandardized().path();
        // A history entry that itself points into a trash tells nothing about where the item
        // lived, so the record is used then.
        if (const auto found = fromHistory.find(key); found != fromHistory.end() && !isInTrash(found->second.first)) {
            // Deleted well after the entry: a later item took that name, and its record decides.
            const bool later = rec && rec->deletionDate && *rec->deletionDate - found->second.second >= 5s;
            if (!later) {
                result[item] = found->second.first;
                continue;
            }
        }
        if (!rec)
            continue;
        if (auto loc = location(*rec, item, item.deletingLastPathComponent()))
            result[item] = *loc;
    }
    return result;
}

QCoro::Task<std::map<URL, URL>> originalLocations(std::vector<URL> items, MovedFrom history, RecordReader records)
{
    // The history and record functions are called inside this work, so they have to cope with
    // running wherever OwnThread::run puts them.
    auto work = [items = std::move(items), history = std::move(history), records = std::move(records)] {
        return originalLocationsNow(items, history, records);
    };
    co_return co_await OwnThread::run(std::move(work));
}

namespace {

// What is known about an item before it moves: sourceOf() fills it once, and the choice of trash,
// the rename and the size cache all go by it.
struct Source {
    std::string path;   // the parent's links resolved
    std::uint64_t device = 0;
    bool isFolder = false;
};

// Checks that the item can be trashed at all and throws an errno otherwise: EINVAL for something
// that is not a file, EBUSY for "/" or the top of a mounted disk.
Source sourceOf(const URL& item)
{
    if (!item.isFileURL())
        FileStatus::throwError(EINVAL);
    const std::string given = item.lexicallyStandardized().path();
    if (given == "/")
        FileStatus::throwError(EBUSY);
    const auto status = FileStatus::ofPath(given);
    if (!status)
        FileStatus::throwLastError();
    Source source;
    source.device = FileStatus::device(*status);
    source.isFolder = FileStatus::isFolder(*status);
    // Only the parent is resolved: if the item is itself a link, the link has to move and not what
    // it points to.
    const std::string parent = RealPath::of(parentOf(given));
    struct stat parentStatus {};
    if (::stat(parent.c_str(), &parentStatus) != 0)
        FileStatus::throwLastError();
    // The top of a mounted disk cannot go into a trash on that disk.
    if (parentStatus.st_dev != source.device)
        FileStatus::throwError(EBUSY);
    source.path = joined(parent, lastComponent(given));
    return source;
}

// Writes the record under the name reserved with O_EXCL, then moves the item beside it without
// replacing anything; the record goes again when the move fails. 0 or an errno (EEXIST: the
// name is taken, by a record or by an item).
int place(Place& place, const Source& source, const std::string& target)
{
    const std::string infoName = target + kInfoSuffix;
    // O_EXCL makes this the reservation: of two programs that want the same name, one gets EEXIST
    // and tries another.
    FileDescriptor fd(::openat(place.info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return errno;
    // The path is encoded, so even a line break in a name cannot break the record: "docs/a b.txt"
    // is stored as "Path=docs/a%20b.txt".
    const std::string record = "[Trash Info]\nPath=" + encodePath(place.recordedPath)
        + "\nDeletionDate=" + localTime(std::time(nullptr)) + "\n";
    const bool written = writeAll(fd.get(), record).has_value();
    // Saved before closing and unlinking, either of which can change errno.
    const int writeError = errno;
    fd.reset();
    if (!written) {
        ::unlinkat(place.info.get(), infoName.c_str(), 0);
        return writeError;
    }
    if (const int e = Platform::renameExclusive(AT_FDCWD, source.path, place.files.get(), target)) {
        ::unlinkat(place.info.get(), infoName.c_str(), 0);
        return e;
    }
    // Only folders go into the size cache; the size of a single file is quick to ask for.
    if (source.isFolder)
        addSize(place.root.get(), place.files.get(), place.info.get(), target);
    return 0;
}

Trashed trashed(const Place& place, const std::string& target, bool isFolder)
{
    return Trashed{URL::fileURL(joined(joined(place.rootPath, "files"), target), isFolder),
                   URL::fileURL(joined(joined(place.rootPath, "info"), target + kInfoSuffix))};
}

} // namespace

namespace {

// Moves the item in under its recorded path's name, the record naming `recordedPath`.
Trashed moveInRecorded(const URL& item, const Source& source, const std::string& recordedPath)
{
    const auto homeDevice = deviceOfNearest(dataHome());
    // A rename works only within one file system, so the home trash takes items from its own
    // device and others stay on their disk. An unknown home device compares unequal and leads to
    // the disk's trash.
    std::optional<Place> chosen = homeDevice == source.device ? homePlace(recordedPath) : diskPlace(recordedPath, source.device);
    if (!chosen)
        throw Unavailable(item);
    const std::string name = lastComponent(recordedPath);
    // A taken name leads to the next one: "a.txt", then "a.txt.2", "a.txt.3". Any other error
    // would come back with each name, so it is thrown at once.
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const std::string target = trashName(name, attempt);
        const int e = place(*chosen, source, target);
        if (e == 0)
            return trashed(*chosen, target, source.isFolder);
        if (e != EEXIST)
            FileStatus::throwError(e);
    }
    FileStatus::throwError(EEXIST);
}

} // namespace

Trashed moveIn(const URL& item)
{
    const Source source = sourceOf(item);
    return moveInRecorded(item, source, source.path);
}

// For an item that now has another name in its folder: the record and the name in files/ come from
// the original path, while the file moved is the present one.
Trashed moveInFrom(const URL& item, const URL& original)
{
    const Source source = sourceOf(item);
    if (!original.isFileURL())
        FileStatus::throwError(EINVAL);
    const std::string given = original.lexicallyStandardized().path();
    const std::string recorded = joined(RealPath::of(parentOf(given)), lastComponent(given));
    // The record must name a place on the item's own disk.
    if (parentOf(recorded) != parentOf(source.path))
        FileStatus::throwError(EXDEV);
    return moveInRecorded(item, source, recorded);
}

// Puts the item under exactly the given name. There is no search for a free one, so a taken name
// ends in EEXIST. The trash root must exist already, while files/ and info/ are made if missing.
Trashed moveIn(const URL& item, const URL& destination)
{
    if (!contains(destination))
        FileStatus::throwError(EINVAL);
    const Source source = sourceOf(item);
    const URL folder = destination.deletingLastPathComponent();
    Place chosen;
    chosen.rootPath = rootOf(folder);
    chosen.root = openFolder(chosen.rootPath);
    if (!chosen.root || !openParts(chosen))
        throw Unavailable(item);
    const std::string base = baseOf(folder);
    const bool relative = !sameHomePath(chosen.rootPath, homeRootPath()) && source.path.starts_with(base + "/");
    // An item below the disk's top gets a relative path, as in diskPlace(); in the home trash the
    // full path is stored.
    chosen.recordedPath = relative ? source.path.substr(base == "/" ? 1 : base.size() + 1) : source.path;
    const std::string target = destination.lastPathComponent();
    if (const int e = place(chosen, source, target))
        FileStatus::throwError(e);
    return trashed(chosen, target, source.isFolder);
}

void moveOut(const URL& trashed, const URL& to)
{
    if (!contains(trashed) || !to.isFileURL())
        FileStatus::throwError(EINVAL);
    const std::string folder = trashed.deletingLastPathComponent().path();
    FileDescriptor root = openFolder(parentOf(folder));
    if (!root)
        FileStatus::throwLastError();
    FileDescriptor files = openFolderAt(root.get(), lastComponent(folder));
    if (!files)
        FileStatus::throwLastError();
    const std::string name = trashed.lastPathComponent();
    const std::string target = to.lexicallyStandardized().path();
    // The item moves before its record is touched, so a failure here, such as a target that
    // exists, leaves the trash as it was.
    if (const int e = Platform::renameExclusive(files.get(), name, AT_FDCWD, target))
        FileStatus::throwError(e);
    // The record has served its purpose. If it stays behind, the orphan sweep in emptyNow()
    // removes it later.
    if (FileDescriptor info = openFolderAt(root.get(), "info"))
        ::unlinkat(info.get(), (name + kInfoSuffix).c_str(), 0);
    // A folder that has left must not keep its line in the size cache.
    pruneSizes(root.get(), files.get());
}

// Tidies up after an item that went out of the trash by other means than moveOut(). The result
// says whether a record was really removed.
bool noteLeft(const URL& trashed)
{
    if (!contains(trashed))
        return false;
    const std::string folder = trashed.deletingLastPathComponent().path();
    FileDescriptor root = openFolder(parentOf(folder));
    FileDescriptor files = root ? openFolderAt(root.get(), lastComponent(folder)) : FileDescriptor();
    if (!files)
        return false;
    const std::string name = trashed.lastPathComponent();
    // Another item under the name keeps the record.
    if (FileStatus::at(files.get(), name) || errno != ENOENT)
        return false;
    bool removed = false;
    if (FileDescriptor info = openFolderAt(root.get(), "info"))
        removed = ::unlinkat(info.get(), (name + kInfoSuffix).c_str(), 0) == 0;
    pruneSizes(root.get(), files.get());
    return removed;
}

// Renames an item inside one trash together with its record. Across two roots it refuses with
// EXDEV, as the recorded path may be relative to the old root's base.
void moveWithin(const URL& trashed, const URL& to)
{
    if (!contains(trashed) || !contains(to))
        FileStatus::throwError(EINVAL);
    const std::string fromRoot = parentOf(trashed.deletingLastPathComponent().path());
    const std::string toRoot = parentOf(to.deletingLastPathComponent().path());
    if (fromRoot != toRoot)
        FileStatus::throwError(EXDEV);
    FileDescriptor root = openFolder(fromRoot);
    FileDescriptor files = root ? openFolderAt(root.get(), "files") : FileDescriptor();
    if (!files)
        FileStatus::throwLastError();
    FileDescriptor info = openFolderAt(root.get(), "info");
    const std::string from = trashed.lastPathComponent();
    const std::string target = to.lastPathComponent();
    // The record moves first, so that the new name is reserved and the old one freed together.
    bool recordMoved = false;
    if (info) {
        const int e = Platform::renameExclusive(info.get(), from + kInfoSuffix, info.get(), target + kInfoSuffix);
        // An item without a record may still be renamed, so ENOENT passes; a name already taken in
        // info/ stops the work before anything has changed.
        if (e != 0 && e != ENOENT)
            FileStatus::throwError(e);
        recordMoved = e == 0;
    }
    if (const int e = Platform::renameExclusive(files.get(), from, files.get(), target)) {
        // Puts the record back under the old name, or the item would be left without one.
        if (recordMoved)
            Platform::renameExclusive(info.get(), target + kInfoSuffix, info.get(), from + kInfoSuffix);
        FileStatus::throwError(e);
    }
    if (FileStatus::at(files.get(), target) && FileStatus::isFolder(*FileStatus::at(files.get(), target))) {
        // The old name's line goes and the folder is measured again under the new one.
        pruneSizes(root.get(), files.get());
        if (info)
            addSize(root.get(), files.get(), info.get(), target);
    }
}

// Percent-encodes each byte outside the letters, digits, "-", "_", ".", "~" and "/" that can stand
// as they are. "a b" becomes "a%20b", and a percent sign becomes "%25", so decodePath() gives back
// the same bytes.
std::string encodePath(std::string_view bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        // char may be signed; without the cast a byte such as 0xC3 would be negative and index
        // outside the digit table. As unsigned it gives 12 and 3, hence "C3".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '~' || c == '/') {
            text += ch;
        } else {
            text += '%';
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    return text;
}

// Undoes encodePath() and refuses the whole text if one sequence is broken, so that a damaged
// record does not yield a wrong path. A plus sign stays a plus sign.
std::optional<std::string> decodePath(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // Two digits must follow: "%41" passes with its last digit at index 2, while "%4" and a
        // lone "%" at the end are refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

} // namespace vf::Trash
