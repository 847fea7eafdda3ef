#pragma once

#include "Platform/URL.h"

#include <optional>
#include <vector>

namespace vf {

class FileEntry;

// The installed applications folder and the user's own, listed and watched as one folder.
struct ApplicationsFolders {
    URL installed;
    URL system;

    // /usr/share/applications and $XDG_DATA_HOME/applications (~/.local/share/applications),
    // made once.
    static const ApplicationsFolders& standard();

    // The folders behind a folder that is listed or watched: the folder itself, and for the
    // installed folder also the other one. Paths are compared lexically; no disk access.
    std::vector<URL> directories(const URL& folder) const;
    // The item URLs of all those folders, in order; names beginning with "." are left out when
    // `skipsHidden`. Only the first folder's failure is thrown (a FileError or PosixError).
    // Blocks.
    std::vector<URL> contents(const URL& folder, bool skipsHidden) const;
    // The URLs to open below `root`, outermost first, ending with the target; none when there
    // is no way from the root (or its listed entries) to the target. No disk access.
    std::optional<std::vector<URL>> revealChain(const URL& target, const URL& root,
                                                const std::vector<FileEntry>& listed) const;

    friend bool operator==(const ApplicationsFolders&, const ApplicationsFolders&) = default;
};

} // namespace vf
