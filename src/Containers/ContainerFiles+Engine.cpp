/*
 * Builds the table of functions through which the container files reach the real clock, engine and
 * disk, by binding each entry to a call in ContainerListing, CopyWriter, ContainerAPI or the copy
 * store.
 */
#include "Containers/ContainerFiles.h"

#include "ContainerEngine/ContainerAPI.h"
#include "Containers/ContainerFolderSync.h"
#include "Containers/ContainerListing.h"
#include "Containers/CopyWriter.h"

namespace vf {

// The store must not be null, since syncFolder dereferences it.
ContainerFiles::Operations ContainerFiles::engineOperations(std::shared_ptr<const ContainerCopyStore> copies)
{
    Operations ops;
    ops.now = [] { return Clock::now(); };
    // Source and path come by value and are moved on, so no reference to the caller's objects is
    // kept.
    ops.readListing = [](Source source, std::string path) {
        return ContainerListing::loadListing(std::move(source), std::move(path));
    };
    ops.readPreviewListing = [](Source source, std::string path) {
        return ContainerListing::loadPreviewListing(std::move(source), std::move(path));
    };
    // The stop flag is handed through, as nothing else here can end a transfer early.
    ops.readFile = [](const Source& source, const std::string& path, const URL& placeholder, const StopFlag& stop) {
        CopyWriter::fetchFile(source.engine(), source.id, path, placeholder, stop);
    };
    ops.readTree = [](const Source& source, const std::string& path, const URL& folder, const StopFlag& stop) {
        CopyWriter::writeTree(source.engine(), source.id, path, folder, stop);
    };
    ops.listContainers = [](const ContainerEngine& engine) { return ContainerAPI::containers(engine); };
    // This entry and removeCopy hold the shared pointer, which keeps the store alive as long as
    // the table or a copy of it exists.
    ops.syncFolder = [copies](const std::vector<ContainerInfo>& listed, const ContainerEngine& engine,
                              const URL& folder) { return CopyWriter::syncContainers(listed, engine, folder, *copies); };
    ops.removeCopy = [copies](const URL& url) { copies->remove(url); };
    return ops;
}

} // namespace vf
