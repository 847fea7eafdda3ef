#include "Remote/ServerCopyProvider.h"

#include "Containers/ContainerCopyProvider.h"
#include "Containers/ContainerFiles.h"
#include "Remote/RemoteFiles.h"
#include "Transfers/TransferEngine+Copy.h"

#include <QCoreApplication>

namespace vf {

bool ServerCopyProvider::contains(const URL& url) const
{
    const std::string& root = files().copies().rootPath();
    const std::string path = url.lexicallyStandardized().path();
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

bool ServerCopyProvider::isPlaceholder(const URL& url) const
{
    return files().copies().isPlaceholder(url);
}

QString ServerCopyProvider::message(const Error& error, const URL& item) const
{
    static_cast<void>(item);
    const QString own = error.message();
    return own.isEmpty() ? QCoreApplication::translate("RemoteFiles", "The operation couldn’t be completed.") : own;
}

std::optional<QString> ServerCopyProvider::displayPath(const URL& url) const
{
    return files().copies().displayPath(url);
}

std::optional<QString> ServerCopyProvider::sourceName(const URL& url) const
{
    const auto copy = files().copies().server(url);
    if (!copy)
        return std::nullopt;
    return copy->server.name;
}

CopyProviders copyProviders(RemoteFiles& servers, ContainerFiles& containers, std::optional<URL> clipboardRoot)
{
    CopyProviders::Providers providers {std::make_shared<ServerCopyProvider>(servers),
                                        std::make_shared<ContainerCopyProvider>(containers)};
    if (!clipboardRoot) {
        clipboardRoot = servers.copies().root().deletingLastPathComponent().appendingPathComponent(
            CopyProviders::clipboardName, true);
    }
    // Staged items leave the copy tree as ordinary files.
    return CopyProviders(std::move(providers), containers.copies(), std::move(clipboardRoot))
        .exporting([](const URL& source, const URL& destination) { TransferEngine::copyForExport(source, destination); });
}

} // namespace vf
