/*
 * Resolves the text in two passes that feed one table of hits. The first compares the typed parts
 * with whole visited paths, without reading the disk. The second picks the folders that best match
 * the first part, among the roots and their direct children, and goes down one level per further
 * part, keeping a few best folders each time. Scores add up along the way, and a path reached
 * twice keeps its better score. Folder listings are cached in the object, and a set stop flag
 * makes unread folders look empty, so the hits so far still come back.
 */
#include "Palette/PathQuery.h"

#include "Support/Fuzzy.h"
#include "Support/OwnThread.h"

#include <QCollator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace vf {

namespace {

// Spaces and tabs only: a line break typed into a part is kept.
QString trimmedPart(const QString& piece)
{
    qsizetype begin = 0;
    qsizetype end = piece.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(piece[begin]))
        ++begin;
    while (end > begin && blank(piece[end - 1]))
        --end;
    return piece.mid(begin, end - begin);
}

int exactBonus(const QString& name, const QString& part)
{
    return name.compare(part, Qt::CaseInsensitive) == 0 ? 20 : 0;
}

QString nameOf(const URL& url)
{
    return displayString(url.lastPathComponent());
}

// The scored hits of a resolution, first stored first (equal scores keep that order).
class HitTable {
public:
    // Keeps one hit per path. A better score replaces the hit in its old slot, so among equal
    // scores it still ranks by when the path was first stored; an equal or lower score is dropped.
    void store(PathQuery::Hit hit)
    {
        std::string key = hit.url.path();
        if (const auto found = m_at.find(key); found != m_at.end()) {
            if (m_hits[found->second].score >= hit.score)
                return;
            m_hits[found->second] = std::move(hit);
            return;
        }
        // The size before the push is the index the new hit is about to get.
        m_at.emplace(std::move(key), m_hits.size());
        m_hits.push_back(std::move(hit));
    }
    // Callable on an expiring table only: sorting makes the indices in the map stale, and the hits
    // are moved out.
    std::vector<PathQuery::Hit> ranked(std::size_t limit) &&
    {
        std::stable_sort(m_hits.begin(), m_hits.end(),
                         [](const PathQuery::Hit& a, const PathQuery::Hit& b) { return a.score > b.score; });
        if (m_hits.size() > limit)
            m_hits.resize(limit);
        return std::move(m_hits);
    }

private:
    std::vector<PathQuery::Hit> m_hits;
    std::unordered_map<std::string, std::size_t> m_at;
};

// A folder the walk goes on from, with the summed score of the parts matched so far.
struct Start {
    URL url;
    int score = 0;
};

struct Candidate {
    URL url;
    bool isFolder = false;
    int score = 0;
    std::vector<int> indices;
    QString name;
};

// The record layout getdents64 writes into the buffer, so field order and types must stay as they
// are. Names vary in length, which is why records are stepped through by d_reclen.
struct Dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

} // namespace

PathQuery::PathQuery(std::shared_ptr<const CancelFlag> stop)
    : m_stop(std::move(stop))
{
}

// Falls by one point every two positions: 0 and 1 give 24, 10 gives 19, 48 and 49 give 0. The
// bound keeps later positions from going negative.
int PathQuery::visitBonus(std::size_t position)
{
    return position < 50 ? 24 - int(position / 2) : 0;
}

std::vector<PathQuery::Hit> PathQuery::resolve(const QString& text, const std::vector<URL>& roots,
                                               const std::vector<URL>& visited)
{
    const QStringList pieces = text.split(u'/');
    std::vector<QString> parts;
    for (const QString& piece : pieces) {
        if (QString part = trimmedPart(piece); !part.isEmpty())
            parts.push_back(std::move(part));
    }
    // Blank pieces were dropped above, but a blank last one is put back as an empty part meaning
    // "everything in here": "proj/" becomes "proj" and "", while "/proj" stays a single part and
    // resolves to nothing.
    if (!pieces.isEmpty() && trimmedPart(pieces.back()).isEmpty())
        parts.emplace_back();
    if (parts.size() < 2)
        return {};

    HitTable hits;
    for (std::size_t i = 0; i < visited.size(); ++i) {
        if (const std::optional<Fuzzy::Match> match = matchWithGaps(parts, visited[i]))
            hits.store({visited[i], true, match->score + visitBonus(i), match->indices});
    }

    const QString& first = parts.front();
    std::vector<Start> starts;
    std::unordered_set<std::string> seen;
    for (const URL& root : roots) {
        if (!seen.insert(root.lexicallyStandardized().path()).second)
            continue;
        const QString name = nameOf(root);
        if (const auto match = Fuzzy::match(first, name))
            starts.push_back({root, match->score + exactBonus(name, first)});
    }
    // The first part may also name a folder directly inside a root. It scores 5 less, so with
    // equal names the root itself comes first.
    for (std::size_t r = 0; r < roots.size() && r < listedRoots; ++r) {
        for (const Entry& child : children(roots[r], false, false)) {
            const QString name = nameOf(child.url);
            if (const auto match = Fuzzy::match(first, name))
                starts.push_back({child.url, match->score + exactBonus(name, first) - 5});
        }
    }
    std::stable_sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.score > b.score; });
    if (starts.size() > keptStarts)
        starts.resize(keptStarts);

    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<Start> frontier = std::move(starts);
    // Part 0 has already chosen the starts. For "proj/src/ma", k = 1 matches "src" among their
    // folders and k = 2 is the final part.
    for (std::size_t k = 1; k < parts.size() && !frontier.empty(); ++k) {
        const QString& part = parts[k];
        const bool final = k + 1 == parts.size();
        std::vector<Candidate> candidates;
        for (const Start& entry : frontier) {
            // Files matter for the final part only, since the walk can't go through them. Dot
            // names are offered only when the part itself starts with a dot.
            for (const Entry& child : children(entry.url, final, part.startsWith(u'.'))) {
                QString name = nameOf(child.url);
                // Only the final part can be empty. Every listed child then inherits its folder's
                // score, and the name order below decides within a folder.
                if (part.isEmpty()) {
                    candidates.push_back({child.url, child.isFolder, entry.score, {}, std::move(name)});
                } else if (auto match = Fuzzy::match(part, name)) {
                    const int score = entry.score + match->score + exactBonus(name, part);
                    candidates.push_back({child.url, child.isFolder, score, std::move(match->indices), std::move(name)});
                }
            }
        }
        std::stable_sort(candidates.begin(), candidates.end(), [&collator](const Candidate& a, const Candidate& b) {
            if (a.score != b.score)
                return a.score > b.score;
            return collator.compare(a.name, b.name) < 0;
        });
        if (final) {
            for (std::size_t i = 0; i < candidates.size() && i < candidateLimit; ++i) {
                Candidate& c = candidates[i];
                hits.store({std::move(c.url), c.isFolder, c.score, std::move(c.indices)});
            }
            break;
        }
        frontier.clear();
        for (Candidate& c : candidates) {
            if (frontier.size() >= frontierFolders)
                break;
            if (c.isFolder)
                frontier.push_back({std::move(c.url), c.score});
        }
    }
    return std::move(hits).ranked(resultLimit);
}

// Caches the complete listing and filters it on each call, so a folder first asked for without
// files can later be asked for with them and is not read again.
std::vector<PathQuery::Entry> PathQuery::children(const URL& folder, bool includeFiles, bool includeHidden)
{
    const std::string key = folder.path();
    auto cached = m_listings.find(key);
    if (cached == m_listings.end()) {
        if (m_stop && m_stop->isSet())
            return {};
        std::vector<Entry> entries;
        // A link is never followed: a listed link counts as a file and a root that is one is not read.
        const int fd = ::open(key.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A folder that can't be opened leaves an empty listing, which is cached too and not tried
        // again.
        if (fd >= 0) {
            alignas(Dirent64) char buffer[32 * 1024];
            bool full = false;
            while (!full) {
                // Zero means the end and a negative value an error; either way the entries read so
                // far are kept.
                const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                for (long offset = 0; offset < got;) {
                    const auto* entry = reinterpret_cast<const Dirent64*>(buffer + offset);
                    // Advanced before the entry is looked at, so that skipping "." or ".." still
                    // moves on.
                    offset += entry->d_reclen;
                    const char* name = entry->d_name;
                    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                        continue;
                    bool isFolder = entry->d_type == DT_DIR;
                    // Some file systems don't report the type, so it is looked up; if that fails,
                    // the entry counts as a file.
                    if (entry->d_type == DT_UNKNOWN) {
                        struct stat status {};
                        isFolder = ::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
                    }
                    entries.push_back({folder.appendingPathComponent(name, isFolder), isFolder});
                    if (entries.size() >= entriesPerFolder) {
                        full = true;
                        break;
                    }
                }
            }
            ::close(fd);
        }
        if (listed)
            listed(folder);
        // A stop during the read discards the listing, which may have come too late to be wanted,
        // before it reaches the cache.
        if (m_stop && m_stop->isSet())
            return {};
        cached = m_listings.emplace(key, std::move(entries)).first;
    }
    std::vector<Entry> kept;
    for (const Entry& entry : cached->second) {
        if (!includeFiles && !entry.isFolder)
            continue;
        if (!includeHidden && entry.url.lastPathComponent().starts_with('.'))
            continue;
        kept.push_back(entry);
    }
    return kept;
}

// Matches from the end: the last part must match the last name, then each earlier part takes the
// nearest matching name further up. Each name skipped on the way costs 2. For "github/acme" and
// /home/u/github/work/acme, "work" is skipped for 2 points if it doesn't match, and the names
// above "github" cost nothing.
std::optional<Fuzzy::Match> PathQuery::matchWithGaps(const std::vector<QString>& parts, const URL& url) const
{
    if (parts.empty() || parts.back().isEmpty())
        return std::nullopt;
    std::vector<std::string> names = url.lexicallyStandardized().pathComponents();
    if (!names.empty() && names.front() == "/")
        names.erase(names.begin());
    if (names.empty())
        return std::nullopt;
    const QString last = displayString(names.back());
    // The indices stay those of this match; the earlier parts change only the score.
    std::optional<Fuzzy::Match> result = Fuzzy::match(parts.back(), last);
    if (!result)
        return std::nullopt;
    result->score += exactBonus(last, parts.back());
    std::ptrdiff_t at = std::ptrdiff_t(names.size()) - 2;
    for (std::ptrdiff_t p = std::ptrdiff_t(parts.size()) - 2; p >= 0; --p) {
        const QString& part = parts[std::size_t(p)];
        bool matched = false;
        while (at >= 0 && !matched) {
            const QString name = displayString(names[std::size_t(at)]);
            // Stepped before the match, so one name can't serve two parts.
            --at;
            if (const auto match = Fuzzy::match(part, name)) {
                result->score += match->score + exactBonus(name, part);
                matched = true;
            } else {
                result->score -= 2;
            }
        }
        if (!matched)
            return std::nullopt;
    }
    return result;
}

QCoro::Task<std::vector<PathQuery::Hit>> PathQuery::resolveOffMain(QString text, std::vector<URL> roots,
                                                                   std::vector<URL> visited, CancelToken token,
                                                                   std::function<void(const URL&)> listed)
{
    auto flag = std::make_shared<CancelFlag>();
    // Must live until the awaited work ends, or cancelling would no longer set the flag. The
    // callback and the work share ownership of the flag.
    const CancelToken::Registration stopping = token.onCancel([flag] { flag->set(); });
    // The work owns its inputs and builds its own query, so the cache is used on that one thread
    // only.
    auto work = [flag, text = std::move(text), roots = std::move(roots), visited = std::move(visited),
                 listed = std::move(listed)] {
        PathQuery query(flag);
        query.listed = listed;
        return query.resolve(text, roots, visited);
    };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf
