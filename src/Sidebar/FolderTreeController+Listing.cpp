/*
 * Reads the disk for the folder tree. subfolders() returns the sorted child folders of a place,
 * while hasSubfolder() answers whether there is at least one and stops at the first it finds. Both
 * go through the list from ApplicationsFolders, so one tree row can stand for several directories.
 * An empty optional means the first directory could not be read, which callers must keep apart
 * from an empty result.
 */
#include "Sidebar/FolderTreeController.h"

#include "Platform/DirectoryEntryName.h"
#include "Support/Collation.h"

#include <QCollatorSortKey>

#include <algorithm>

#include <sys/stat.h>

namespace vf {
namespace {

// Linux has no packages: a folder is any directory that is not a link.
bool isFolderAt(const std::string& path)
{
    struct stat status {};
    // lstat() looks at the entry itself, so a link to a directory is not a folder here. A failed
    // call counts as not a folder.
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

// An empty vector means the place was read and has no folders to show; nullopt means its first
// directory could not be opened.
std::optional<std::vector<FolderTreeController::Subfolder>>
FolderTreeController::subfolders(const URL& url, bool includeHidden, const ApplicationsFolders& applications)
{
    struct Keyed {
        Subfolder folder;
        QCollatorSortKey key;
    };
    std::vector<Keyed> kept;
    const std::vector<URL> directories = applications.directories(url);
    for (std::size_t i = 0; i < directories.size(); ++i) {
        const std::string folder = directories[i].path();
        DIR* stream = ::opendir(folder.c_str());
        // Only the first folder's failure counts; an unreadable second one lists nothing.
        if (!stream) {
            if (i == 0)
                return std::nullopt;
            continue;
        }
        // Keeps the root from giving a double slash: "/" and "usr" make "/usr", and "/home" and
        // "ana" make "/home/ana".
        const std::string prefix = folder == "/" ? folder : folder + "/";
        // The entry type comes with the listing: only an entry of unknown type is stat'ed.
        while (dirent* entry = ::readdir(stream)) {
            const std::optional<std::string> name = DirectoryEntryName::read(entry);
            if (!name || *name == "." || *name == ".." || (!includeHidden && name->starts_with('.')))
                continue;
            // Links and plain files are dropped by type alone, without a stat.
            if (entry->d_type != DT_DIR && !(entry->d_type == DT_UNKNOWN && isFolderAt(prefix + *name)))
                continue;
            QString title = displayString(*name);
            // The key is made before the title is moved into the result. Keeping it beside the
            // folder saves working it out again at each comparison.
            QCollatorSortKey key = Collation::sortKey(title);
            kept.push_back({{URL::fileURL(prefix + *name, true).lexicallyStandardized(), std::move(title)}, std::move(key)});
        }
        ::closedir(stream);
    }
    // Names with equal keys keep the order they were read in, so those of an earlier directory
    // stay ahead of a later one's.
    std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) { return a.key.compare(b.key) < 0; });
    std::vector<Subfolder> out;
    out.reserve(kept.size());
    for (Keyed& entry : kept)
        out.push_back(std::move(entry.folder));
    return out;
}

// Asks the directories in turn and stops at the first yes, so a later directory can still give
// true when earlier ones are empty.
std::optional<bool> FolderTreeController::hasSubfolder(const URL& url, bool includeHidden,
                                                       const ApplicationsFolders& applications)
{
    const std::vector<URL> directories = applications.directories(url);
    for (std::size_t i = 0; i < directories.size(); ++i) {
        const std::optional<bool> answer = hasPhysicalSubfolder(directories[i], includeHidden);
        if (answer == true)
            return true;
        // Only the first folder decides "cannot tell"; an unreadable later one counts as empty.
        if (!answer && i == 0)
            return std::nullopt;
    }
    return false;
}

// The optional read function replaces readdir(); when it is empty the system call is used.
std::optional<bool> FolderTreeController::hasPhysicalSubfolder(const URL& url, bool includeHidden,
                                                               const ReadEntry& read)
{
    const std::string folder = url.path();
    DIR* stream = ::opendir(folder.c_str());
    if (!stream)
        return std::nullopt;
    std::optional<bool> answer = false;
    const std::string prefix = folder == "/" ? folder : folder + "/";
    while (dirent* entry = read ? read(stream) : ::readdir(stream)) {
        // An entry whose name cannot be read makes the answer unknown, whereas subfolders() skips
        // it. Breaking out, rather than returning, lets the stream be closed below.
        const std::optional<std::string> name = DirectoryEntryName::read(entry);
        if (!name) {
            answer = std::nullopt;
            break;
        }
        if (*name == "." || *name == ".." || (!includeHidden && name->starts_with('.')))
            continue;
        // The entry type spares a stat; only an unknown type asks the disk.
        const bool candidate = entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && isFolderAt(prefix + *name));
        if (candidate) {
            answer = true;
            break;
        }
    }
    ::closedir(stream);
    return answer;
}

} // namespace vf
