#include "Footprints/FolderSizer.h"

#include "Support/Saturating.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

// Folders held open at once by one walk; deeper ones are walked by path, so a hostile depth
// cannot run the process out of descriptors.
constexpr int kOpenFolders = 32;

// One walk's sums. Every entry met counts towards the cancellation check, a folder twice
// (entering and leaving), as an fts walk meets them.
struct Tally {
    const FolderSizer::IsCancelled& isCancelled;
    std::int64_t bytes = 0;
    std::int64_t allocated = 0;
    std::int64_t files = 0;
    std::int64_t entries = 0;
    bool complete = true;
    bool stopped = false;

    bool cancelled() const { return isCancelled && isCancelled(); }
    // False once the walk is to stop.
    bool meet()
    {
        if (++entries % FolderSizer::kCancelCheckInterval == 0 && cancelled())
            stopped = true;
        return !stopped;
    }
    void count(const struct stat& status)
    {
        bytes = saturatingAdd(bytes, std::max<std::int64_t>(0, status.st_size));
        allocated = saturatingAdd(allocated, saturatingMultiply(512, std::max<std::int64_t>(0, status.st_blocks)));
        ++files;
    }
};

// The contents of a folder by path, for folders below the open ones; the folder itself was met.
void walkByPath(std::string path, Tally& tally)
{
    char* paths[] = {path.data(), nullptr};
    FTS* walk = ::fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
    if (!walk) {
        tally.complete = false;
        return;
    }
    while (FTSENT* entry = ::fts_read(walk)) {
        if (entry->fts_level == 0)
            continue;
        if (!tally.meet())
            break;
        switch (entry->fts_info) {
        case FTS_F:
        case FTS_SL:
        case FTS_SLNONE:
        case FTS_DEFAULT:
            if (entry->fts_statp)
                tally.count(*entry->fts_statp);
            else
                tally.complete = false;
            break;
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            tally.complete = false;
            break;
        default:
            break;
        }
    }
    ::fts_close(walk);
}

// Names are read whole first and each entry is looked at relative to its folder: no path is
// resolved again for every file, which is most of what a walk by path costs.
void walkFolder(int descriptor, std::string& path, dev_t device, int depth, Tally& tally)
{
    DIR* folder = ::fdopendir(descriptor);
    if (!folder) {
        ::close(descriptor);
        tally.complete = false;
        return;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.emplace_back(name);
    }
    if (errno != 0)
        tally.complete = false;
    const int at = ::dirfd(folder);
    for (const std::string& name : names) {
        if (!tally.meet())
            break;
        struct stat status {};
        if (::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            tally.complete = false;
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            tally.count(status);
            continue;
        }
        // Another disk mounted here is not this folder's size.
        if (status.st_dev == device) {
            const std::size_t length = path.size();
            path.append(1, '/').append(name);
            const int child = depth < kOpenFolders
                ? ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                : -1;
            if (child >= 0)
                walkFolder(child, path, device, depth + 1, tally);
            else if (depth >= kOpenFolders || errno == EMFILE || errno == ENFILE)
                walkByPath(path, tally);
            else
                tally.complete = false;
            path.resize(length);
        }
        if (!tally.stopped)
            tally.meet();   // leaving the folder
    }
    ::closedir(folder);
}

} // namespace

std::optional<FolderSize> FolderSizer::measure(const std::string& path, const IsCancelled& isCancelled)
{
    Tally tally {isCancelled};
    if (tally.cancelled())
        return std::nullopt;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        tally.meet();
        tally.complete = false;
    } else if (!S_ISDIR(status.st_mode)) {
        if (tally.meet())
            tally.count(status);
    } else if (tally.meet()) {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor >= 0) {
            std::string walked = path;
            walkFolder(descriptor, walked, status.st_dev, 1, tally);
            if (!tally.stopped)
                tally.meet();   // leaving the folder
        } else {
            tally.complete = false;
        }
    }
    if (tally.stopped || tally.cancelled())
        return std::nullopt;
    return FolderSize {tally.bytes, tally.files, tally.allocated, tally.complete};
}

} // namespace vf
