/*
 * Builds the path bar's two sets of callbacks from a window's services. Each set starts from the
 * path bar's own live version, and then single entries are replaced: resolving and index search
 * for suggestions, the container folder and server lookups for path components. The two coroutines
 * translate foreign hit types into the path bar's own, field by field. The callbacks keep raw
 * pointers into the services, so the services have to outlive them.
 */
#include "WindowView/PathSuggestionSources.h"

#include "Browser/BrowserServices.h"
#include "Index/FileIndex.h"
#include "Palette/PathQuery.h"
#include "Remote/RemoteServices.h"

namespace vf {

namespace {

// A named coroutine with by-value parameters keeps text, token and index pointer in its own frame;
// a coroutine lambda would read its captures from the closure, which may be gone after a
// suspension.
QCoro::Task<std::optional<std::vector<PathSuggestions::IndexHit>>> indexHits(FileIndex* index, QString text, int limit,
                                                                             CancelToken token)
{
    std::optional<IndexSearch::Result> found =
        co_await index->search(std::move(text), std::nullopt, limit, std::move(token));
    // No answer stays distinct from an answer without hits, which is returned as an empty list.
    if (!found)
        co_return std::nullopt;
    std::vector<PathSuggestions::IndexHit> hits;
    hits.reserve(found->hits.size());
    for (IndexHit& hit : found->hits)
        hits.push_back({std::move(hit.path), hit.score, hit.isPackage});
    co_return hits;
}

QCoro::Task<std::vector<PathSuggestions::QueryHit>> resolved(QString text, std::vector<URL> roots, std::vector<URL> visited,
                                                             CancelToken token)
{
    std::vector<PathQuery::Hit> hits =
        co_await PathQuery::resolveOffMain(std::move(text), std::move(roots), std::move(visited), std::move(token));
    std::vector<PathSuggestions::QueryHit> out;
    out.reserve(hits.size());
    for (PathQuery::Hit& hit : hits)
        out.push_back({std::move(hit.url), hit.score, hit.isFolder, std::move(hit.nameMatches)});
    co_return out;
}

} // namespace

PathSuggestions::Sources pathSuggestionSources(BrowserServices& services)
{
    PathSuggestions::Sources sources = PathSuggestions::live(services.preferences(), services.places());
    FileIndex* index = &services.index();
    sources.resolve = [](QString text, std::vector<URL> roots, std::vector<URL> visited, CancelToken token) {
        return resolved(std::move(text), std::move(roots), std::move(visited), std::move(token));
    };
    sources.search = [index](QString text, int limit, CancelToken token) {
        return indexHits(index, std::move(text), limit, std::move(token));
    };
    return sources;
}

PathComponents::Lookups pathLookups(BrowserServices& services)
{
    PathComponents::Lookups lookups = PathComponents::live(services.archiveCache());
    // The copies outlive every window's bar: the container copy tree is the services' own.
    lookups.containersFolder = [copies = &services.copies().containerCopies()](const URL& url) {
        return copies->containersFolder(url);
    };
    // The closure holds its own `copies` value. The path bar learns only whether the server's kind
    // is s3; every other kind becomes false.
    lookups.server = [copies = services.remote().copies()](const URL& url) -> std::optional<PathComponents::ServerCopy> {
        const std::optional<RemoteCopyStore::ServerCopy> found = copies.server(url);
        if (!found)
            return std::nullopt;
        return PathComponents::ServerCopy {found->server.name, found->server.kind == RemoteServer::Kind::s3, found->top};
    };
    return lookups;
}

} // namespace vf
