#pragma once

#include "ContainerEngine/ContainerEngine.h"
#include "ContainerEngine/ContainerInfo.h"
#include "Containers/CopyWriter.h"
#include "Copies/ContainerCopyStore.h"
#include "Platform/URL.h"

#include <map>
#include <string>
#include <vector>

namespace vf::CopyWriter {

// The marks the copy store puts on a new container folder: downloaded, and its creation time.
ContainerCopyStore::FolderMarks folderMarks();

// A Compose project's folder and its members.
struct Stack {
    QString project;
    std::vector<ContainerInfo> members;
};
struct Grouping {
    std::vector<ContainerInfo> loose;
    // Keyed by the folded project name.
    std::map<std::string, Stack> byStack;
};
// Splits the list: containers of a usable project go to its stack, unless a loose container's
// name folds like the project, which then shows its members loose. Unusable names are left out.
Grouping grouped(const std::vector<ContainerInfo>& containers, const Folding& folded);

// Brings the engine folder in line with the engine's containers: records new ones, moves folders
// into and out of project folders as grouping changes (so fetched files survive) and gives the
// folders that belong to no container any more, for the caller to dispose of. Names compare
// under `folded`, the engine folder's own folding when none is given. Throws FileError
// noPermission when the engine folder cannot be opened; everything else is left to a later sync.
std::vector<URL> syncContainers(const std::vector<ContainerInfo>& containers, const ContainerEngine& engine,
                                const URL& folder, const ContainerCopyStore& copies, const Folding& folded = {});

} // namespace vf::CopyWriter
