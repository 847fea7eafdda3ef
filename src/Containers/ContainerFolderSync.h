#pragma once

#include "Containers/CopyWriter.h"
#include "Copies/ContainerCopyStore.h"

namespace vf::CopyWriter {

// The marks the copy store puts on a new container folder: downloaded, and its creation time.
ContainerCopyStore::FolderMarks folderMarks();

} // namespace vf::CopyWriter
