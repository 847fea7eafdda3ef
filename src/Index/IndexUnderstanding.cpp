/*
 * Answers a typed search request over several sources. The text is always parsed as query
 * language; if it can also be read as a natural request, a capped names pass and a reading pass
 * run one after the other and their hits are merged, names first. Each pass narrows the query to
 * every source, takes the result from that source's cache or computes it, then lowers scores by
 * depth and sorts across sources. A cancelled call may return an empty result, and such a result
 * is not stored.
 */
#include "Index/IndexUnderstanding.h"

#include "Index/NaturalQuery.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace vf::IndexSearch {

Result ResultCache::value(const std::string& key, const IsCancelled& isCancelled, const std::function<Result()>& compute)
{
    {
        std::lock_guard lock(m_mutex);
        // The lock ends with this block, so a slow search holds up no other key. Two threads that
        // miss the same key both compute it, and the later one overwrites the earlier.
        if (const auto found = m_results.find(key); found != m_results.end())
            return found->second;
    }
    Result result = compute();
    // A search cut short may hold just part of the hits; kept under the key, it would be served as
    // the full answer.
    if (isCancelled && isCancelled())
        return {};
    std::lock_guard lock(m_mutex);
    if (m_results.size() > clearedPast)
        m_results.clear();
    m_results[key] = result;
    return result;
}

std::size_t ResultCache::count() const
{
    std::lock_guard lock(m_mutex);
    return m_results.size();
}

namespace {

// The query as one source sees it; none when the query's own folder lies outside the source.
std::optional<IndexQuery> scoped(const IndexQuery& query, const Source& source)
{
    if (!source.scopePath)
        return query;
    IndexQuery copy = query;
    // A source at depth 0 or above, or a query without a folder, simply takes the source's folder.
    // Below that the two folders are intersected: the narrower one wins, and unrelated ones give
    // none.
    if (source.depth <= 0 || !query.scopePath) {
        copy.scopePath = source.scopePath;
        return copy;
    }
    const std::string& own = *query.scopePath;
    const std::string& scope = *source.scopePath;
    // The slash keeps "/a/bc" from counting as inside "/a/b"; for "/" adding another would match
    // nothing.
    if (own == scope || own.starts_with(scope == "/" ? scope : scope + "/"))
        return copy;
    if (own == "/" || scope.starts_with(own + "/")) {
        copy.scopePath = scope;
        return copy;
    }
    return std::nullopt;
}

Result runAll(const IndexQuery& query, const QString& text, const std::vector<Source>& sources, int limit,
              const char* tag, const IsCancelled& isCancelled, const QDateTime& now)
{
    Result all;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (isCancelled && isCancelled())
            return {};
        const Source& source = sources[i];
        const std::optional<IndexQuery> own = scoped(query, source);
        if (!own)
            continue;
        auto compute = [&] { return run(*own, *source.store, limit, isCancelled); };
        Result found;
        if (source.cache) {
            // The day is part of the key: "today" typed after midnight is another question.
            const std::string key = std::string(tag) + "|" + std::to_string(i) + "|" + std::to_string(limit) + "|"
                + now.date().toString(Qt::ISODate).toStdString() + "|" + text.toStdString();
            found = source.cache->value(key, isCancelled, compute);
        } else {
            found = compute();
        }
        // Totals add up uncut, so the total may exceed the hits kept. Each level costs two points:
        // a score of 10 at depth 3 becomes 4.
        all.total += found.total;
        for (IndexHit& hit : found.hits)
            all.hits.push_back(source.depth != 0 ? hit.scored(hit.score - 2 * source.depth) : std::move(hit));
    }
    if (sources.size() > 1) {
        std::ranges::stable_sort(all.hits, [](const IndexHit& a, const IndexHit& b) {
            return a.score != b.score ? a.score > b.score : a.path < b.path;
        });
        if (all.hits.size() > std::size_t(std::max(limit, 0)))
            all.hits.resize(std::size_t(std::max(limit, 0)));
    }
    return all;
}

} // namespace

Understood understand(const QString& text, const std::vector<Source>& sources, int limit,
                      const IsCancelled& isCancelled, const QDateTime& now)
{
    if (isCancelled && isCancelled())
        return {};
    const IndexQuery plain = IndexQuery::parse(text, now);
    if (std::optional<NaturalQuery::Interpreted> interpreted = NaturalQuery::interpret(text, now)) {
        Result named;
        if (!plain.isEmpty())
            named = runAll(plain, text, sources, 50, "named", isCancelled, now);
        const Result reading = runAll(interpreted->query, text, sources, limit, "reading", isCancelled, now);
        Understood answer;
        answer.hits = named.hits;
        std::set<std::string> seen;
        for (const IndexHit& hit : named.hits)
            seen.insert(hit.path);
        std::int64_t dropped = 0;
        for (const IndexHit& hit : reading.hits) {
            if (seen.contains(hit.path))
                ++dropped;
            else
                answer.hits.push_back(hit);
        }
        // With 50 named hits, a reading total of 200 and 10 paths in both, this gives 240.
        answer.total = std::int64_t(named.hits.size()) + reading.total - dropped;
        answer.interpretation = std::move(interpreted->filter);
        return answer;
    }
    if (plain.isEmpty())
        return {};
    Result syntax = runAll(plain, text, sources, limit, "syntax", isCancelled, now);
    return {std::move(syntax.hits), syntax.total, std::nullopt};
}

} // namespace vf::IndexSearch
