/*
 * Reads each item's change time relative to an open descriptor of its folder and returns, in the
 * order given, the items changed at or after a moment and those whose status could not be read.
 */
#include "BrowserView/LateItemsCheck.h"

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

std::vector<URL> LateItemsCheck::changedSince(const std::vector<URL>& items, std::timespec since)
{
    std::vector<URL> changed;
    // The items are mostly of one folder: each is read relative to its folder, opened once.
    std::string openFolder;
    int folder = -1;
    for (const URL& item : items) {
        const std::string parent = item.deletingLastPathComponent().path();
        if (folder < 0 || parent != openFolder) {
            if (folder >= 0)
                ::close(folder);
            openFolder = parent;
            folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        const std::string name = item.lastPathComponent();
        struct statx status {};
        // A link is judged by its own status, not its target's. A file system that supplies no
        // change time leaves the mask bit clear, and the item then counts as unreadable, so it is
        // reported.
        const bool read = folder >= 0
                          && ::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_CTIME, &status) == 0
                          && (status.stx_mask & STATX_CTIME);
        if (!read || status.stx_ctime.tv_sec > since.tv_sec
            || (status.stx_ctime.tv_sec == since.tv_sec && long(status.stx_ctime.tv_nsec) >= since.tv_nsec))
            changed.push_back(item);
    }
    if (folder >= 0)
        ::close(folder);
    return changed;
}

} // namespace vf
