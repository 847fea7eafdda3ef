#pragma once

#include "Dev/GitStatus.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace vf {

// What one item of a file view shows of its git state.
struct GitBadge {
    GitFileState state = GitFileState::clean;
    std::optional<GitStaging> staging;
    bool isFolder = false;
    std::optional<std::string> originalPath;   // bytes, relative to the work tree

    // The badge of an item at a path relative to the snapshot's root; none for clean and
    // ignored items.
    static std::optional<GitBadge> make(const GitStatusSnapshot& snapshot, std::string_view relativePath,
                                        bool isDirectory);

    QString letter() const;
    // Also the tool tip: "Renamed from old/x.txt, staged", "Contains modified files".
    QString accessibilityLabel() const;
    friend bool operator==(const GitBadge&, const GitBadge&) = default;
};

// "M", "A", "?", "U", "!", or empty for clean.
QString gitLetter(GitFileState state);
// "Modified", "Added", ... ("Unmodified" for clean).
QString gitTitle(GitFileState state);
// "Contains modified files", "Untracked folder", "Ignored", ...
QString gitFolderText(GitFileState state);

} // namespace vf
