#pragma once

#include "FileOps/FileOps.h"
#include "Files/FileIdentity.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"
#include "Platform/URL.h"

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// A folder on the way to a plan's item was replaced, after the plan was reviewed, by a link that
// leads out of the plan's base folder.
class LeadsOutside final : public Error {
public:
    explicit LeadsOutside(URL base) : base(std::move(base)) {}
    URL base;
    QString message() const override;
};

// The folders of a plan's items, opened below the plan's base folder without leaving it
// (openat2 RESOLVE_BENEATH), and the items spelled through those descriptors as
// "/proc/self/fd/N/name": the path-based file operations then act inside the folder that was
// opened and never resolve the path again, so a folder swapped for a link meanwhile sends nothing
// elsewhere. Blocking; lives on one thread for one phase.
class PlanBeneath {
public:
    // Without a base nothing is anchored.
    explicit PlanBeneath(const URL& base);

    // The item as the file operations are to see it. An item directly in a trash folder (on its
    // way back out) keeps its own spelling. Throws LeadsOutside, or the PosixError of opening.
    URL through(const URL& url);
    FileOps::Move through(const FileOps::Move& move);
    // The item's own URL again from a spelling through a descriptor.
    URL back(const URL& spelled) const;
    FileOps::Move back(const FileOps::Move& move) const;
    // The descriptor of the folder, opened below the base.
    int folder(const std::string& path);
    // A rename between folders opened below the base, by descriptor and name, so no path is walked
    // again; never replaces. `handled` false: this move takes the general route (no base, an end in
    // a trash folder, or a name the exclusive rename finds taken, which may be the item itself).
    // Throws the rename's error otherwise.
    struct Direct {
        bool handled = false;
        std::optional<FileIdentity> identity;   // the item's, read before; a rename keeps it
    };
    Direct renameDirect(const FileOps::Move& move);
    // FileOps::moveAllNow through the descriptors, answering in the items' own URLs. When an item
    // cannot be reached below the base, nothing moves and `refused` names it.
    FileOps::MoveResult moveAll(const std::vector<FileOps::Move>& moves, std::optional<URL>& refused);

private:
    URL m_base;
    std::string m_basePath;
    FileDescriptor m_baseFolder;
    int m_openError = 0;
    std::map<std::string, FileDescriptor> m_folders;   // folder path → descriptor
    std::map<std::string, std::string> m_spelled;      // "/proc/self/fd/N" → folder path
};

} // namespace vf
