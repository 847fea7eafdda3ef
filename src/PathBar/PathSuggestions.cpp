/*
 * Ranks folders for a typed text by collecting candidates from several sources and merging them by
 * score. begin() takes the snapshot of visited folders and lookup roots that suggest() then reads,
 * and empties the listing cache that inside() fills. The form of the query picks the route: an
 * absolute or "~" path lists one folder, a relative path with a slash joins the pane's folder and
 * resolved hits, and a bare word joins the pane's folder, visited folders and the index. The
 * coroutines are static and hold the object by QPointer, which they test again after each wait,
 * because it can be destroyed meanwhile.
 */
#include "PathBar/PathSuggestions.h"

#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "Platform/Account.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "Prefs/Prefs.h"
#include "Support/Collation.h"
#include "Support/Fuzzy.h"
#include "Support/OwnThread.h"
#include "Support/PathText.h"

#include <algorithm>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace vf {

QString PathSuggestions::trimmed(const QString& text)
{
    // Spaces and tabs only: a line break typed into a path is part of it.
    qsizetype begin = 0;
    qsizetype end = text.size();
    // The no-break space, U+00A0, counts as blank too.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == QChar(0xA0); };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    // For a text of blanks alone `begin` has met `end`, and the result is empty.
    return text.mid(begin, end - begin);
}

namespace {

std::string withoutTrailingSlashes(const std::string& path)
{
    std::string out = path;
    // Stops at one character, so "/" stays "/".
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

QString nameOf(const URL& url)
{
    return displayString(url.lastPathComponent());
}

// Higher scores first, equal scores in the browser's order of their texts; at most `limit`.
std::vector<PathSuggestion> byScore(std::vector<std::pair<QString, PathSuggestion>> keyed, int limit)
{
    // The sort is stable, so rows with equal score and equal text keep the order in which their
    // source gave them. The limit is applied only after the whole list is sorted.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.score != b.second.score)
            return a.second.score > b.second.score;
        return Collation::localizedStandardCompare(a.first, b.first) < 0;
    });
    std::vector<PathSuggestion> out;
    for (auto& [text, suggestion] : keyed) {
        if (int(out.size()) == limit)
            break;
        out.push_back(std::move(suggestion));
    }
    return out;
}

// The suggestions of one call by folder, a later one replacing an earlier only with a higher score.
class Table {
public:
    void add(PathSuggestion suggestion)
    {
        // The standardized path is the identity of a folder, so one that is found both as a
        // subfolder and as a visited folder takes a single row.
        const std::string key = suggestion.url.lexicallyStandardized().path();
        const auto found = m_index.find(key);
        if (found == m_index.end()) {
            // The index stores positions in m_rows, so rows may be appended or overwritten in
            // place but not removed or reordered while the table is filled.
            m_index.emplace(key, m_rows.size());
            m_rows.push_back(std::move(suggestion));
        } else if (suggestion.score > m_rows[found->second].score) {
            // Replaces the whole row, so the match positions stay with the score they came with.
            // On equal scores the earlier source keeps its row.
            m_rows[found->second] = std::move(suggestion);
        }
    }

    // Uses up the table: the rows are moved out, so it can be called only on an rvalue. Equal
    // scores are ordered by full path here, not by name as within one listing.
    std::vector<PathSuggestion> ranked() &&
    {
        std::vector<std::pair<QString, PathSuggestion>> keyed;
        keyed.reserve(m_rows.size());
        for (auto& row : m_rows)
            keyed.emplace_back(displayString(row.url.path()), std::move(row));
        return byScore(std::move(keyed), PathSuggestions::maxMerged);
    }

private:
    std::vector<PathSuggestion> m_rows;
    std::unordered_map<std::string, std::size_t> m_index;
};

} // namespace

PathSuggestions::Sources PathSuggestions::live(Prefs& preferences, PlaceChecks& places)
{
    Sources sources;
    // The place checks may go away before the sources do, and the lambdas then answer with
    // nothing. The preferences are held by plain reference and must outlive the sources.
    QPointer<PlaceChecks> checks(&places);
    sources.showHidden = [&preferences] { return preferences.showHidden(); };
    sources.refresh = [checks] {
        if (checks)
            checks->refresh();
    };
    sources.visited = [checks](std::size_t limit) { return checks ? checks->visited(limit) : std::vector<URL>(); };
    // No folder is privacy-protected on Linux, so every root stays.
    sources.lookupRoots = [checks](const std::vector<URL>& visited) {
        return checks ? checks->lookupRoots(visited, false) : std::vector<URL>();
    };
    sources.listFolder = [](const std::string& path, bool showHidden) { return subfolders(path, showHidden); };
    // A coroutine lambda's captures live in the lambda object and not in the coroutine's frame.
    // These two capture nothing and take their parameters by value, so nothing they use can go
    // away early.
    sources.resolve = [](QString, std::vector<URL>, std::vector<URL>, CancelToken) -> QCoro::Task<std::vector<QueryHit>> {
        co_return std::vector<QueryHit>();
    };
    sources.search = [](QString, int, CancelToken) -> QCoro::Task<std::optional<std::vector<IndexHit>>> {
        co_return std::nullopt;
    };
    return sources;
}

PathSuggestions::PathSuggestions(Sources sources, QObject* parent) : QObject(parent), m_sources(std::move(sources)) {}

void PathSuggestions::begin(const std::optional<URL>& location)
{
    static_cast<void>(location);   // the browsing location only matters where folders are protected
    m_listings.clear();
    if (m_sources.refresh)
        m_sources.refresh();
    // The visited folders must be read before the roots, which are derived from them.
    m_visited = m_sources.visited ? m_sources.visited(maxVisited) : std::vector<URL>();
    m_roots = m_sources.lookupRoots ? m_sources.lookupRoots(m_visited) : std::vector<URL>();
}

QCoro::Task<std::vector<PathSuggestion>> PathSuggestions::suggestions(QString text, std::optional<URL> folder,
                                                                      CancelToken token)
{
    // Hands over to a static coroutine, since a member coroutine would go on using `this` after a
    // wait even if the object had been destroyed.
    return suggest(QPointer<PathSuggestions>(this), std::move(text), std::move(folder), std::move(token));
}

std::string PathSuggestions::expandedPath(const QString& text)
{
    std::string bytes = bytesOfShown(text);
    // Only a bare "~" or one followed by a slash is expanded: with the home folder "/home/ann",
    // "~/docs" becomes "/home/ann/docs", while "~bob" stays as typed.
    if (bytes == "~" || bytes.starts_with("~/"))
        bytes = withoutTrailingSlashes(Account::homeFolder()) + bytes.substr(1);
    return bytes;
}

std::vector<URL> PathSuggestions::subfolders(const std::string& path, bool showHidden, int maxEntries)
{
    std::vector<URL> out;
    FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return out;
    // closedir() closes the descriptor its stream was opened on, so the stream gets a duplicate
    // and `folder` stays open for fstatat().
    DIR* stream = ::fdopendir(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!stream)
        return out;
    const URL base = URL::fileURL(path, true);
    int looked = 0;
    while (looked < maxEntries) {
        const dirent* entry = ::readdir(stream);
        // A null entry means the end or a read error; either way the folders found so far are
        // returned.
        if (!entry)
            break;
        const auto name = DirectoryEntryName::read(entry);
        if (!name || *name == "." || *name == "..")
            continue;
        // Files and hidden entries count towards the limit as well, since it bounds the work of
        // reading rather than the length of the result.
        ++looked;
        if (!showHidden && name->starts_with('.'))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems don't report a type with the entry, and only then is a stat needed. It
        // does not follow links, which matches DT_DIR: a symbolic link to a folder is left out
        // either way.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            isFolder = ::fstatat(folder.get(), name->c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        if (isFolder)
            out.push_back(base.appendingPathComponent(*name, true));
    }
    ::closedir(stream);
    return out;
}

// Splits the path into a folder to list and a fragment to match: "/usr/lo" matches "lo" within
// "/usr", while "/usr/" lists everything in it. `self` must be alive on entry. An empty optional
// means that the object was destroyed during the read, unlike an empty list, which means that
// nothing matched.
QCoro::Task<std::optional<std::vector<PathSuggestion>>> PathSuggestions::inside(QPointer<PathSuggestions> self,
                                                                                 std::string path,
                                                                                 bool keepTrailingSlash)
{
    std::string folder = keepTrailingSlash ? path : parentOf(path);
    const std::string fragment = keepTrailingSlash ? std::string() : lastComponent(path);
    if (folder.empty())
        folder = "/";
    const bool hidden = self->m_sources.showHidden && self->m_sources.showHidden();
    // A fragment that starts with a dot asks for hidden folders even when the preference hides
    // them.
    const bool withHidden = hidden || fragment.starts_with('.');
    // A path cannot contain NUL, so the key of a listing with hidden folders cannot collide with
    // that of another folder.
    const std::string key = withHidden ? folder + '\0' + "hidden" : folder;

    std::vector<URL> listing;
    if (auto cached = self->m_listings.find(key); cached != self->m_listings.end()) {
        listing = cached->second;
    } else {
        // Copied out of the object, so that the work on the other thread never touches `self`.
        auto list = self->m_sources.listFolder;
        auto work = [list, folder, withHidden] { return list ? list(folder, withHidden) : std::vector<URL>(); };
        listing = co_await OwnThread::run(std::move(work));
        if (!self)
            co_return std::nullopt;
        self->m_listings[key] = listing;
    }

    const QString typed = displayString(fragment);
    std::vector<std::pair<QString, PathSuggestion>> scored;
    for (const URL& url : listing) {
        const QString name = nameOf(url);
        // With nothing typed after the slash there is nothing to rank by: all score 0, and
        // byScore() puts them in name order.
        if (typed.isEmpty()) {
            scored.emplace_back(name, PathSuggestion{url, 0, {}});
            continue;
        }
        const auto match = Fuzzy::match(typed, name);
        if (!match)
            continue;
        // Lifts names that begin with the typed text above those that merely contain its letters:
        // for "dow", "Downloads" with a match score of 12 ends at 52.
        const int bonus = name.toLower().startsWith(typed.toLower()) ? 40 : 0;
        scored.emplace_back(name, PathSuggestion{url, match->score + bonus, match->indices});
    }
    co_return byScore(std::move(scored), maxPerListing);
}

QCoro::Task<std::vector<PathSuggestion>> PathSuggestions::suggest(QPointer<PathSuggestions> self, QString text,
                                                                  std::optional<URL> folder, CancelToken token)
{
    const QString query = trimmed(text);
    if (query.isEmpty() || !self)
        co_return std::vector<PathSuggestion>();
    // Covers a caller that has not called begin() yet.
    if (self->m_visited.empty() && self->m_roots.empty())
        self->begin(folder);

    if (query.startsWith(u'/') || query.startsWith(u'~')) {
        // Has a single source, so there is nothing to merge: the list skips the table and may hold
        // up to maxPerListing rows instead of maxMerged.
        auto found = co_await inside(self, expandedPath(query), query.endsWith(u'/'));
        co_return found.value_or(std::vector<PathSuggestion>());
    }

    Table table;
    if (query.contains(u'/')) {
        if (folder) {
            const std::string path = joined(folder->path(), bytesOfShown(query));
            auto found = co_await inside(self, path, query.endsWith(u'/'));
            if (!found)
                co_return std::vector<PathSuggestion>();
            for (auto& suggestion : *found) {
                // Favours the pane's own folder over the same score from a resolved hit.
                suggestion.score += 40;
                table.add(std::move(suggestion));
            }
        }
        // The local copy keeps the function object alive while its coroutine is suspended, even if
        // this object and its sources are destroyed.
        auto resolve = self->m_sources.resolve;
        if (resolve) {
            auto hits = co_await resolve(query, self->m_roots, self->m_visited, token);
            if (!self)
                co_return std::vector<PathSuggestion>();
            for (auto& hit : hits) {
                if (hit.isFolder)
                    table.add({hit.url, hit.score, std::move(hit.nameMatches)});
            }
        }
        co_return std::move(table).ranked();
    }

    if (folder) {
        const std::string path = joined(folder->path(), bytesOfShown(query));
        // The query holds no slash at this point, so it is always a fragment and never a folder to
        // list.
        auto found = co_await inside(self, path, false);
        if (!found)
            co_return std::vector<PathSuggestion>();
        for (auto& suggestion : *found) {
            suggestion.score += 30;
            table.add(std::move(suggestion));
        }
    }
    for (std::size_t i = 0; i < self->m_visited.size(); ++i) {
        const URL& url = self->m_visited[i];
        const auto match = Fuzzy::match(query, nameOf(url));
        if (!match)
            continue;
        const int rank = int(i);
        // The bonus falls by one for every two places: 34 at rank 0, 29 at rank 10 and 10 at rank
        // 48, then a flat 10 from rank 50 on, so there is no jump where the ranking ends.
        const int bonus = 10 + (rank < rankedVisits ? 24 - rank / 2 : 0);
        table.add({url, match->score + bonus, match->indices});
    }
    // A single character does not go to the index. The prefix added to the query limits the search
    // to folders.
    if (query.size() >= 2 && self->m_sources.search) {
        auto search = self->m_sources.search;
        auto hits = co_await search(QStringLiteral("kind:folder ") + query, maxIndexHits, token);
        if (!self || token.isCancelled())
            co_return std::vector<PathSuggestion>();
        for (const IndexHit& hit : hits.value_or(std::vector<IndexHit>())) {
            if (hit.isPackage)
                continue;
            const URL url = URL::fileURL(hit.path, true);
            const auto match = Fuzzy::match(query, nameOf(url));
            // Brings index scores down to the scale of the others: 1100 becomes 58, and 1000 or
            // less becomes 8. The fuzzy match only supplies the positions to highlight, so a hit
            // whose name doesn't match is kept without any.
            table.add({url, std::max(0, hit.score - 1000) / 2 + 8, match ? match->indices : std::vector<int>()});
        }
    }
    co_return std::move(table).ranked();
}

} // namespace vf
