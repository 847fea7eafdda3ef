#pragma once

#include "Copies/CopyProviders.h"
#include "Copies/ForwardingCopyProvider.h"

namespace vf {

class ContainerFiles;
class RemoteFiles;

// The copies of saved servers: cheap questions answered from the remote files' copy store,
// everything that lists or fetches handed to the remote files actor.
class ServerCopyProvider final : public ForwardingCopyProvider<RemoteFiles> {
public:
    using ForwardingCopyProvider::ForwardingCopyProvider;

    // Every URL at or below the copy root, whether or not its server is still saved.
    bool contains(const URL& url) const override;
    bool isPlaceholder(const URL& url) const override;
    // A sentence naming the item and its server, then the error's own.
    QString message(const Error& error, const URL& item) const override;
    std::optional<QString> displayPath(const URL& url) const override;
    std::optional<QString> sourceName(const URL& url) const override;
};

// The set the program uses: server copies, then container copies. Without `clipboardRoot` the
// clipboard's staging folder lies beside the server copies' root.
CopyProviders copyProviders(RemoteFiles& servers, ContainerFiles& containers,
                            std::optional<URL> clipboardRoot = std::nullopt);

} // namespace vf
