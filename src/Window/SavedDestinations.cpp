/*
 * Turns destinations into records that can be stored and turns such records back into
 * destinations. Capturing swaps a server copy's local path for the server's id and its path there;
 * restoring looks the server up again and builds the path under its present copy top. Both
 * directions apply the same query limit and refuse local paths inside copies, so a record is
 * checked again when it is read. The kind strings written by one must match those compared in the
 * other.
 */
#include "Window/SavedDestinations.h"

#include "Browser/BrowserServices.h"
#include "History/HistoryCoding.h"
#include "Places/ArchiveCache.h"
#include "Remote/RemoteCopies.h"
#include "Connections/RemoteServer.h"
#include "Remote/RemoteServices.h"

#include <QStringList>

namespace vf::SavedDestinations {

namespace {

bool usableQuery(const QString& query)
{
    // Counts bytes, not characters: 5000 letters of two UTF-8 bytes each make 10000 and are
    // refused.
    return !query.isEmpty() && query.toUtf8().size() <= queryByteLimit;
}

// In a copy of a provider, a container, a server or an archive: such folders are not stored
// by their path.
bool inAnyCopy(const URL& url, BrowserServices& services)
{
    const CopyProviders& copies = services.copies();
    return copies.contains(url) || copies.containerCopies().contains(url) || services.remote().copies().contains(url)
        || services.archiveCache().contains(url);
}

QString storedPath(const std::string& path)
{
    return pathText(path);
}

// A folder ready to be stored: with a server id the path is the one on that server, without it a
// local path.
struct Folder {
    QString path;
    std::optional<QString> server;
};

std::optional<Folder> captureFolder(const URL& url, BrowserServices& services)
{
    if (!url.isFileURL())
        return std::nullopt;
    const QString path = storedPath(url.path());
    if (!SavedDestination::validPath(path))
        return std::nullopt;
    // Asked before the general copy test, which also matches server copies and would refuse them
    // all. If no server path can be worked out, that test decides.
    if (const auto copy = services.remote().copies().server(url)) {
        if (const auto remote = RemoteCopies::remotePath(url, copy->top))
            return Folder {storedPath(*remote), copy->server.id};
    }
    if (inAnyCopy(url, services))
        return std::nullopt;
    return Folder {path, std::nullopt};
}

// Where a stored folder is now: under its server's copy, or the local folder itself.
std::optional<URL> location(const SavedDestination& saved, BrowserServices& services)
{
    if (!saved.path || !SavedDestination::validPath(*saved.path))
        return std::nullopt;
    if (saved.server) {
        // The server may have been removed since the save, so its id must be well formed and still
        // known.
        if (!RemoteServer::isValidID(*saved.server) || !services.remote().server(*saved.server))
            return std::nullopt;
        const QStringList pieces = saved.path->split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // A ".." piece could climb out of the server's copy folder. Only whole pieces count, so a
        // folder named "a..b" passes.
        if (pieces.contains(QStringLiteral("..")))
            return std::nullopt;
        const std::optional<std::string> remote = pathBytes(*saved.path);
        if (!remote)
            return std::nullopt;
        // A saved destination is a folder.
        return URL::fileURL(RemoteCopies::url(*remote, services.remote().copies().top(*saved.server)).path(), true);
    }
    const std::optional<std::string> path = pathBytes(*saved.path);
    if (!path)
        return std::nullopt;
    const URL url = URL::fileURL(*path, true);
    // Tested again on restoring, because a stored path may lie in a copy by now or come from a
    // record that capture did not make.
    if (inAnyCopy(url, services))
        return std::nullopt;
    return url;
}

} // namespace

QString pathText(std::string_view bytes)
{
    return HistoryCoding::textOfBytes(bytes);
}

std::optional<std::string> pathBytes(const QString& text)
{
    return HistoryCoding::bytesOfText(text);
}

// Gives up on the whole destination when one part cannot be stored. The record is filled by
// position: kind, path, server, query.
std::optional<SavedDestination> capture(const Destination& destination, BrowserServices& services)
{
    if (destination.isRecents())
        return SavedDestination {QStringLiteral("recents"), std::nullopt, std::nullopt, std::nullopt};
    if (destination.isDuplicates())
        return SavedDestination {QStringLiteral("duplicates"), std::nullopt, std::nullopt, std::nullopt};
    if (const Destination::Search* search = destination.searchValue()) {
        if (!usableQuery(search->query))
            return std::nullopt;
        if (!search->scope)
            return SavedDestination {QStringLiteral("search"), std::nullopt, std::nullopt, search->query};
        const std::optional<Folder> folder = captureFolder(*search->scope, services);
        // A search whose scope cannot be stored is not saved at all; saved without the scope, it
        // would come back as a search everywhere.
        if (!folder)
            return std::nullopt;
        return SavedDestination {QStringLiteral("search"), folder->path, folder->server, search->query};
    }
    if (const URL* url = destination.folderURL()) {
        const std::optional<Folder> folder = captureFolder(*url, services);
        if (!folder)
            return std::nullopt;
        return SavedDestination {QStringLiteral("folder"), folder->path, folder->server, std::nullopt};
    }
    return std::nullopt;
}

std::optional<Destination> destination(const SavedDestination& saved, BrowserServices& services)
{
    if (saved.kind == QLatin1String("folder")) {
        if (const std::optional<URL> url = location(saved, services))
            return Destination::folder(*url);
        return std::nullopt;
    }
    if (saved.kind == QLatin1String("search")) {
        if (!saved.query || !usableQuery(*saved.query))
            return std::nullopt;
        // Only a record with neither path nor server means everywhere. One with a server but no
        // path goes on to location(), which yields none, so a damaged scope does not widen the
        // search.
        if (!saved.path && !saved.server)
            return Destination::search(*saved.query);
        if (const std::optional<URL> url = location(saved, services))
            return Destination::search(*saved.query, *url);
        return std::nullopt;
    }
    // These two kinds carry no payload, so a record of either with a path, server or query is
    // refused rather than partly read.
    const bool bare = !saved.path && !saved.server && !saved.query;
    if (saved.kind == QLatin1String("recents") && bare)
        return Destination::recents();
    if (saved.kind == QLatin1String("duplicates") && bare)
        return Destination::duplicates();
    return std::nullopt;
}

} // namespace vf::SavedDestinations
