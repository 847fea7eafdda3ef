#include "Containers/ContainerFolderSync.h"

namespace vf::CopyWriter {

ContainerCopyStore::FolderMarks folderMarks()
{
    return {[](int fd) { markDownloaded(fd); }, [](std::optional<double> seconds, int fd) { remember(seconds, fd); }};
}

} // namespace vf::CopyWriter
