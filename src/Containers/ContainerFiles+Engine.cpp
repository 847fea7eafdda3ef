#include "Containers/ContainerFiles.h"

#include "ContainerEngine/ContainerAPI.h"
#include "Containers/ContainerCopies.h"
#include "Containers/CopyWriter.h"

namespace vf {

namespace {

QCoro::Task<ContainerListingResult> unreadable()
{
    throw ContainerAPIError(ContainerAPIError::Code::notFound);
    co_return {};
}

} // namespace

ContainerFiles::Operations ContainerFiles::engineOperations(std::shared_ptr<const ContainerCopyStore> copies)
{
    Operations ops;
    ops.now = [] { return Clock::now(); };
    ops.readListing = [](Source, std::string) { return unreadable(); };
    ops.readPreviewListing = ops.readListing;
    ops.readFile = [](const Source& source, const std::string& path, const URL& placeholder, const StopFlag& stop) {
        CopyWriter::fetchFile(source.engine(), source.id, path, placeholder, stop);
    };
    ops.readTree = [](const Source& source, const std::string& path, const URL& folder, const StopFlag& stop) {
        CopyWriter::writeTree(source.engine(), source.id, path, folder, stop);
    };
    ops.listContainers = [](const ContainerEngine& engine) { return ContainerAPI::containers(engine); };
    ops.syncFolder = [copies](const std::vector<ContainerInfo>& listed, const ContainerEngine& engine, const URL&) {
        for (const ContainerInfo& container : listed) {
            if (ContainerCopies::isContainerName(container.name.toStdString()))
                copies->prepare(container, engine);
        }
        return std::vector<URL>();
    };
    ops.removeCopy = [copies](const URL& url) { copies->remove(url); };
    return ops;
}

} // namespace vf
