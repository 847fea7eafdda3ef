/*
 * Answers questions about the local copies of server files and assembles the set of copy
 * providers. Most methods of ServerCopyProvider are lookups in the store behind files().copies(),
 * which leads from a local URL to its server; contains() needs nothing from it but the root path.
 * copyProviders() joins this provider with the one for containers and settles where the clipboard
 * stages its items.
 */
#include "Remote/ServerCopyProvider.h"

#include "Containers/ContainerCopyProvider.h"
#include "Containers/ContainerFiles.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteFiles.h"
#include "Transfers/TransferEngine+Copy.h"

#include <QCoreApplication>

namespace vf {

bool ServerCopyProvider::contains(const URL& url) const
{
    // Compares text alone. With the root "/c/srv", "/c/srv/a" is inside and "/c/srv2" is not,
    // because a slash must follow the prefix. Standardizing first keeps "/c/srv/../x" out.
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
    QString own = error.message();
    if (own.isEmpty())
        own = QCoreApplication::translate("RemoteFiles", "The operation couldn’t be completed.");
    // What ssh or the server said is never the whole message: a sentence of our own naming the
    // item and its server comes first.
    const auto copy = files().copies().server(item);
    // Three cases: no server found, an item below the server's top, and the top itself, where only
    // the server is named. Both names go into one arg() call, so a file name containing "%2" stays
    // as it is.
    QString said;
    if (!copy) {
        said = QCoreApplication::translate("RemoteFiles", "“%1” couldn’t be read from its server.").arg(item.displayName());
    } else if (const auto remote = RemoteCopies::remotePath(item, copy->top); remote && *remote != "/") {
        // Named as on the server: the copy's own folders have names of the program's.
        said = QCoreApplication::translate("RemoteFiles", "“%1” couldn’t be read from “%2”.", "A file, then its server")
                   .arg(URL::fileURL(*remote).displayName(), copy->server.name);
    } else {
        said = QCoreApplication::translate("RemoteFiles", "The server “%1” couldn’t be read.").arg(copy->server.name);
    }
    return said + QLatin1Char(' ') + own;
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
        // A sibling of the copy root, so contains() doesn't claim staged items.
        clipboardRoot = servers.copies().root().deletingLastPathComponent().appendingPathComponent(
            CopyProviders::clipboardName, true);
    }
    // Staged items leave the copy tree as ordinary files.
    return CopyProviders(std::move(providers), containers.copies(), std::move(clipboardRoot))
        .exporting([](const URL& source, const URL& destination) { TransferEngine::copyForExport(source, destination); });
}

} // namespace vf
