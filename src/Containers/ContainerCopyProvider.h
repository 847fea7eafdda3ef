#pragma once

#include "Copies/ForwardingCopyProvider.h"

namespace vf {

class ContainerFiles;

// The copies of containers' files: questions answered from the container files' copy store,
// listing and fetching handed to the container files.
class ContainerCopyProvider final : public ForwardingCopyProvider<ContainerFiles> {
public:
    using ForwardingCopyProvider::ForwardingCopyProvider;

    bool contains(const URL& url) const override;
    bool isPlaceholder(const URL& url) const override;
    // Names the container or its engine; the error's own words outside every container's copy.
    QString message(const Error& error, const URL& item) const override;
    // The container's name, ":" and the path inside it.
    std::optional<QString> displayPath(const URL& url) const override;
    std::optional<QString> sourceName(const URL& url) const override;
    // The container's name for its top folder, the path inside it below.
    std::optional<std::string> clipboardPath(const URL& url) const override;
};

} // namespace vf
