/*
 * Answers searches over the index: it filters and scores rows of the store, keeps the best ones
 * and turns them into hits. run() matches under one read lock, where match() prepares a shared
 * Context, computes folder progress for path terms and scope names, and hands ranges of rows to
 * runChunks(). Each chunk either walks its rows or scans the names for likely ones, and both ways
 * end in Context::score(). The chunks' candidates are then merged and sorted, and paths are built
 * under a second read lock for the top ones. recent() and everything() skip the scoring and go
 * through the rows directly.
 */
#include "Index/IndexSearch.h"

#include "Index/FoldedNames.h"
#include "Index/NameScan.h"
#include "Platform/CpuPool.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace vf {

namespace {

using Storage = IndexStore::Storage;
using Flag = IndexStore::Flag;
using Kind = IndexQuery::Kind;

// Steps between two calls of the cancel callback. The loops test for a multiple of it starting at
// zero, so even a short walk asks once.
constexpr std::int32_t kCheckEvery = 256;

// A matching row and its points; the path is built later, and only for rows that end up as hits.
struct Candidate {
    std::int32_t id = 0;
    std::int32_t score = 0;
};

// On equal scores the larger id is the worse one, so id 5 beats id 9. Ids are distinct within a
// pass, so the order has no ties and the ranking does not depend on which chunk finishes first.
bool worse(const Candidate& a, const Candidate& b) noexcept
{
    return a.score < b.score || (a.score == b.score && a.id > b.id);
}

// The best candidates of one chunk in a heap whose root is the worst; total counts them all.
struct SearchCandidates {
    // A binary heap laid out in the vector: the children of i are 2i+1 and 2i+2. It is not in
    // sorted order, so users sort it before showing it.
    std::vector<Candidate> items;
    std::int64_t total = 0;
    // With 0 the matches are counted but none is kept.
    std::size_t limit = 0;

    // Counts the match, then keeps it while there is room or if it beats the worst one kept. This
    // costs at most one path through the heap, and memory stays bounded by limit.
    void add(std::int32_t id, std::int32_t score)
    {
        ++total;
        if (limit == 0)
            return;
        const Candidate candidate{id, score};
        if (items.size() < limit) {
            items.push_back(candidate);
            // Sift up: the new item rises while it is worse than its parent, which brings the
            // worst to the front.
            for (std::size_t i = items.size() - 1; i > 0;) {
                const std::size_t up = (i - 1) / 2;
                if (!worse(items[i], items[up]))
                    break;
                std::swap(items[i], items[up]);
                i = up;
            }
        } else if (worse(items.front(), candidate)) {
            items.front() = candidate;
            for (std::size_t i = 0;;) {
                const std::size_t left = 2 * i + 1;
                if (left >= items.size())
                    break;
                std::size_t child = left;
                if (left + 1 < items.size() && worse(items[left + 1], items[left]))
                    child = left + 1;
                if (!worse(items[child], items[i]))
                    break;
                std::swap(items[child], items[i]);
                i = child;
            }
        }
    }
};

// Up to 8 bytes of an extension, ASCII lower-cased, packed with the first byte highest.
std::optional<std::uint64_t> extensionCode(std::string_view extension) noexcept
{
    // Longer extensions do not fit in 64 bits and have no code; "markdown", with 8 bytes, just
    // fits.
    if (extension.empty() || extension.size() > 8)
        return std::nullopt;
    // "Jpg" becomes 0x6A7067: each byte is lower-cased and pushed in from the right, so comparing
    // two extensions is one integer comparison.
    std::uint64_t code = 0;
    for (const char c : extension) {
        const auto byte = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        code = (code << 8) | byte;
    }
    return code;
}

// Only the name is lower-cased here, so the suffix must be passed in lower case already.
bool endsWithIgnoringCase(std::string_view name, std::string_view suffix) noexcept
{
    if (name.size() < suffix.size())
        return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] + 32) : tail[i];
        if (c != suffix[i])
            return false;
    }
    return true;
}

// A match right after one of these bytes starts a word and earns more points in score().
bool isWordSeparator(char c) noexcept
{
    return c == ' ' || c == '-' || c == '.' || c == '_';
}

// Changes bytes in place one for one, so the result has the length of the input and a position in
// it is also a position in the stored name. Bytes outside A to Z, including those of multi-byte
// characters, stay as they are.
void lowerASCII(std::string_view from, std::string& into)
{
    into.assign(from);
    for (char& c : into)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
}

// How far each entry has come through one list of folder words, from its root down.
struct Progress {
    // One of the two vectors is filled. A count never exceeds the length of its list, so with at
    // most 255 words it fits in a byte.
    std::vector<std::uint8_t> narrow;   // lists shorter than 256 words
    std::vector<std::uint32_t> wide;
    std::uint32_t at(std::int32_t id) const noexcept
    {
        return narrow.empty() ? wide[static_cast<std::size_t>(id)] : narrow[static_cast<std::size_t>(id)];
    }
};

// Everything the chunks need for one query. It refers to the query, the storage and the callback,
// so it must not outlive them or the read lock. Several threads use it at once through const
// methods, which is why scratch strings are passed in rather than kept here.
struct Context {
    Context(const IndexQuery& q, const Storage& storage, const IndexSearch::IsCancelled& cancel)
        : query(q), s(storage), isCancelled(cancel)
    {
    }
    const IndexQuery& query;
    const Storage& s;
    Storage::Columns c;
    FoldedNames::View folded;
    // Called from pool threads and the calling thread at the same time, so the callback must allow
    // that.
    const IndexSearch::IsCancelled& isCancelled;
    std::optional<std::int32_t> scope;
    bool includeNoise = false;
    bool includeHidden = false;
    bool extensionGate = false;
    // Codes from extensionCode(); consulted only when extensionGate is set.
    std::vector<std::uint64_t> codes;
    std::int64_t now = 0;
    // score() finds a scope name's entry at pathTerms.size() + k, so this order must match the
    // lists built in match().
    std::vector<Progress> progress;   // path terms in order, then scope names
    bool fast = false;
    std::string needle;               // the first term, ASCII lower-cased, for the scan

    bool cancelled() const { return isCancelled && isCancelled(); }

    // The name as terms are compared with it: folded, or with the case switch exact (composed).
    std::string_view compared(std::int32_t i, std::string& buffer) const
    {
        // The view returned points either into the store or into buffer, so buffer must not be
        // reused while the view is still needed.
        const std::string_view stored = c.name(static_cast<std::size_t>(i));
        if (c.flags[i] & Flag::unicodeName) {
            if (!query.caseSensitive)
                return foldedForm(i, buffer);
            buffer = QString::fromUtf8(stored.data(), static_cast<qsizetype>(stored.size()))
                         .normalized(QString::NormalizationForm_C)
                         .toStdString();
            return buffer;
        }
        if (query.caseSensitive)
            return stored;
        lowerASCII(stored, buffer);
        return buffer;
    }
    // The name as folder words are compared with it: always without case.
    std::string_view foldedForm(std::int32_t i, std::string& buffer) const
    {
        const std::string_view stored = c.name(static_cast<std::size_t>(i));
        if (!(c.flags[i] & Flag::unicodeName)) {
            lowerASCII(stored, buffer);
            return buffer;
        }
        // An empty form for a name that is not empty means none is kept for this row, so it is
        // folded on the spot.
        const std::string_view kept = folded.folded(i);
        if (!kept.empty() || stored.empty())
            return kept;
        buffer = IndexQuery::foldBytes(stored);
        return buffer;
    }

    // Tests the kind or the extension by the stored name. The app kind decides by suffix alone and
    // does not look at the extension codes.
    bool passesExtensionGate(std::string_view stored, bool directory, bool package) const
    {
        if (query.kind == Kind::app) {
            // Desktop entries and AppImages are this system's applications; never a folder.
            if (package)
                return endsWithIgnoringCase(stored, ".app");
            return !directory && (endsWithIgnoringCase(stored, ".desktop") || endsWithIgnoringCase(stored, ".appimage"));
        }
        if (!extensionGate)
            return true;
        // A plain folder named "photos.zip" is no archive, but a package is judged by its
        // extension like a file.
        if (directory && !package)
            return false;
        // The last dot counts: "a.tar.gz" is tested as "gz", and ".zip" as "zip".
        const std::size_t dot = stored.rfind('.');
        if (dot == std::string_view::npos)
            return false;
        const auto code = extensionCode(stored.substr(dot + 1));
        return code && std::find(codes.begin(), codes.end(), *code) != codes.end();
    }

    // The path part of a path term: its folder words met right above the entry, one folder each.
    int pathPart(const std::vector<std::string>& term, std::int32_t parent, bool exact, std::string& buffer) const
    {
        // Stays true while each folder's name equals its word completely, not just contains it.
        bool whole = true;
        std::int32_t folder = parent;
        // Starts at the word before the last and goes left while folder goes up. For {"src",
        // "index", "scan"}, "index" must be in the parent's name and "src" in the grandparent's.
        // One miss gives 0 points but does not reject the entry.
        for (std::size_t k = term.size() - 1; k-- > 0;) {
            if (folder < 0)
                return 0;
            const std::string& word = term[k];
            std::string_view form = foldedForm(folder, buffer);
            std::size_t at = form.find(word);
            // A word absent from the folded form is looked for in the name as stored too, as a
            // second chance for names flagged unicodeName.
            if (at == std::string_view::npos && (c.flags[folder] & Flag::unicodeName)) {
                form = c.name(static_cast<std::size_t>(folder));
                at = form.find(word);
            }
            if (at == std::string_view::npos)
                return 0;
            whole = whole && at == 0 && word.size() == form.size();
            // A parent's id must be smaller than its child's. Any other value ends the climb, so
            // the loop terminates even on a cycle.
            const std::int32_t up = c.parent[folder];
            folder = up < folder ? up : -1;
        }
        return exact && whole ? 4'096 : 1'024;
    }

    // Gives the row's points, or nothing if it does not match. Example: term "report", file
    // "report.pdf" changed an hour ago, three folders deep: 70 for the prefix, minus 10/6 = 1 for
    // length, minus 6 for depth, plus 12 for recency, plus 1,000 gives 1,075. The tests on flags
    // and numbers come first because they need no name to be folded.
    std::optional<std::int32_t> score(std::int32_t i, std::string& buffer, std::string& other) const
    {
        const std::uint16_t f = c.flags[i];
        const std::int32_t parent = c.parent[i];
        // A row without a parent is a root, which is not reported as a match.
        if ((f & Flag::deleted) || parent < 0 || ((f & Flag::noise) && !includeNoise)
            || ((f & Flag::hidden) && !includeHidden))
            return std::nullopt;
        const bool directory = f & Flag::directory;
        const bool package = f & Flag::package;
        if (query.kind) {
            switch (*query.kind) {
            case Kind::folder:
                // A package is a directory on disk but counts as a file: it fails the folder kind
                // and passes the file kind.
                if (!directory || package)
                    return std::nullopt;
                break;
            case Kind::file:
            case Kind::app:
                if (directory && !package)
                    return std::nullopt;
                break;
            case Kind::book:
            case Kind::comic:
                // Here packages are refused as well, since any directory is.
                if (directory)
                    return std::nullopt;
                break;
            default:
                break;
            }
        }
        const std::int64_t size = c.size[i];
        const std::uint32_t mtime = c.mtime[i];
        // Both size limits are inclusive. The time window includes modifiedAfter and excludes
        // modifiedBefore, so adjoining windows do not report a row twice.
        if ((query.minSize && size < *query.minSize) || (query.maxSize && size > *query.maxSize)
            || (query.modifiedAfter && mtime < *query.modifiedAfter)
            || (query.modifiedBefore && mtime >= *query.modifiedBefore))
            return std::nullopt;

        const std::string_view stored = c.name(static_cast<std::size_t>(i));
        if (!passesExtensionGate(stored, directory, package))
            return std::nullopt;
        // Positions are found in the folded form, which can be longer than the stored name. They
        // are capped to this index before stored is read, and an empty name gives 0.
        const std::size_t lastByte = stored.empty() ? 0 : stored.size() - 1;
        std::int64_t nameScore = 0;
        std::string_view form;
        bool haveForm = false;
        // Builds the compared form on first use and keeps it, so a query without name or path
        // terms does not pay for folding. The form may live in buffer, which therefore stays
        // untouched until the end of score().
        const auto comparedForm = [&]() {
            if (!haveForm) {
                form = compared(i, buffer);
                haveForm = true;
            }
            return form;
        };
        for (std::size_t k = 0; k < query.terms.size(); ++k) {
            const std::size_t at = comparedForm().find(query.terms[k]);
            if (at == std::string_view::npos)
                return std::nullopt;
            // Every term must occur, but only the first earns points by position; each further one
            // adds a flat 10.
            if (k > 0) {
                nameScore += 10;
                continue;
            }
            const std::size_t q = std::min(at, lastByte);
            // First term: 120 for the whole name, 70 at its start, 45 at the start of a word, 20
            // elsewhere. "plan" in "my-plan.txt" is found at 3 with '-' before it, so it gets 45.
            if (q == 0)
                nameScore += query.terms[k].size() == stored.size() ? 120 : 70;
            else
                nameScore += isWordSeparator(stored[q - 1]) ? 45 : 20;
        }
        for (const std::string& excluded : query.excludedTerms)
            if (comparedForm().find(excluded) != std::string_view::npos)
                return std::nullopt;
        if (query.invalidRegex)
            return std::nullopt;
        // The expression sees the name as stored, neither folded nor lower-cased.
        if (query.regex && !query.regex->matches(QString::fromUtf8(stored.data(), static_cast<qsizetype>(stored.size()))))
            return std::nullopt;
        for (std::size_t k = 0; k < query.pathTerms.size(); ++k) {
            const std::vector<std::string>& term = query.pathTerms[k];
            const std::string& last = term.back();
            const std::size_t at = comparedForm().find(last);
            if (at == std::string_view::npos)
                return std::nullopt;
            // All folder words must have been met in order somewhere above, with gaps allowed. For
            // {"src", "index", "scan"}, /src/lib/index/scanner.h passes here, though pathPart()
            // then adds 0 because "lib" lacks "src".
            if (progress[k].at(parent) < term.size() - 1)
                return std::nullopt;
            const std::size_t q = std::min(at, lastByte);
            if (q == 0)
                nameScore += last.size() == stored.size() ? 140 : 90;
            else
                nameScore += isWordSeparator(stored[q - 1]) ? 65 : 40;
            // Passes other, not buffer: buffer may hold the form that the next path term still has
            // to search.
            nameScore += pathPart(term, parent, at == 0 && last.size() == comparedForm().size(), other);
        }
        // A scope name is a list of one word, so a count of 1 means some folder above contains it.
        for (std::size_t k = 0; k < query.scopeNames.size(); ++k)
            if (progress[query.pathTerms.size() + k].at(parent) < 1)
                return std::nullopt;

        // The climb starts at the parent, so the scope folder itself is not a match. It goes on to
        // the root even after meeting the scope, because depth needs the full count.
        std::int64_t depth = 0;
        bool inScope = !scope;
        for (std::int32_t up = parent; up >= 0;) {
            ++depth;
            inScope = inScope || up == *scope;
            const std::int32_t next = c.parent[up];
            up = next < up ? next : -1;
        }
        if (!inScope)
            return std::nullopt;
        const std::int64_t age = now - static_cast<std::int64_t>(mtime);
        // 12 points within a day, 8 within a week, 4 within 30 days. A time stamp in the future
        // gives a negative age and counts as fresh.
        const int recency = age <= 86'399 ? 12 : age < 604'800 ? 8 : age <= 2'591'999 ? 4 : 0;
        // The 1,000 keeps ordinary scores positive after the deductions. Each folder level costs 2
        // points and every full 6 units of name length cost 1.
        const std::int64_t total = nameScore - static_cast<std::int64_t>(c.nameLength[i] / 6) - 2 * depth + recency
            + (package ? 10 : directory ? 4 : 0) + 1'000;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(total, std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));
    }

    // Every entry of the range in order.
    bool walk(std::int32_t lower, std::int32_t upper, SearchCandidates& out) const
    {
        std::string buffer, other;
        for (std::int32_t i = lower; i < upper; ++i) {
            // Counted from lower, so each chunk asks at its first row wherever its range starts.
            if ((i - lower) % kCheckEvery == 0 && cancelled())
                return false;
            if (const auto points = score(i, buffer, other))
                out.add(i, *points);
        }
        return true;
    }

    // Only the rows whose name holds the first term, found by scanning the names buffer; the
    // full matcher then judges each of them as walk() would.
    bool scan(std::int32_t lower, std::int32_t upper, SearchCandidates& out) const
    {
        // The range must not be empty, since row upper - 1 is read below. False means stopped
        // early, with the candidates incomplete.
        if (cancelled())
            return false;
        std::vector<std::int32_t> rows;
        const std::uint32_t* starts = c.nameStart.data();
        // The end of the last name in the range. Together with the start of row lower it bounds
        // the bytes to search, which holds only while name starts rise with the row number.
        const std::size_t end = static_cast<std::size_t>(c.nameStart[upper - 1]) + c.nameLength[upper - 1];
        const std::string_view names(c.names.data(), std::min(end, c.names.size()));
        std::size_t found = 0;
        for (std::size_t at = c.nameStart[lower]; (at = NameScan::find(names, at, needle)) != std::string_view::npos;) {
            if (++found % kCheckEvery == 0 && cancelled())
                return false;
            // The last row starting at or before the hit owns it. With starts 0, 5, 9 and a hit at
            // 6, upper_bound gives index 2, so the row is 1.
            const auto row = static_cast<std::int32_t>(std::upper_bound(starts + lower, starts + upper, at) - starts) - 1;
            const std::size_t nameEnd = static_cast<std::size_t>(starts[row]) + c.nameLength[row];
            // Names lie in one buffer, so a hit can run across the end of one into the next: in
            // "ab" followed by "cd", "bc" is found at 1 but ends past 2. Such a hit is dropped and
            // the search moves on one byte, to miss no real one. After a real hit the rest of the
            // name is skipped, as one is enough.
            if (at + needle.size() <= nameEnd) {
                rows.push_back(row);
                at = nameEnd;
            } else {
                ++at;
            }
        }
        // The folded forms are held apart from the names buffer, so a match that exists only after
        // folding has to be found here.
        for (const auto& block : folded.blocks) {
            if (block->endRow <= lower || block->firstRow >= upper)
                continue;
            if (query.caseSensitive) {
                // Composed, not folded, forms are compared then: every such row is a candidate.
                for (const std::int32_t row : block->rows)
                    if (row >= lower && row < upper)
                        rows.push_back(row);
                continue;
            }
            // Searched for the query's own term, since score() compares these rows by that term
            // and not by the ASCII-lowered needle.
            const std::string_view bytes(block->bytes);
            for (std::size_t at = 0; (at = NameScan::find(bytes, at, query.terms.front())) != std::string_view::npos;) {
                const auto k = static_cast<std::size_t>(
                    std::upper_bound(block->start.begin(), block->start.end(), static_cast<std::uint32_t>(at))
                    - block->start.begin() - 1);
                // Reads one offset past the row's own, so start must hold one entry more than
                // rows.
                const std::size_t nameEnd = block->start[k + 1];
                if (at + query.terms.front().size() <= nameEnd) {
                    const std::int32_t row = block->rows[k];
                    if (row >= lower && row < upper)
                        rows.push_back(row);
                    at = nameEnd;
                } else {
                    ++at;
                }
            }
        }
        // A row can be found both by its stored name and by its folded form. Without this it would
        // count twice in the total and take two places among the best.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        std::string buffer, other;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            if (k % kCheckEvery == 0 && cancelled())
                return false;
            if (const auto points = score(rows[k], buffer, other))
                out.add(rows[k], *points);
        }
        return true;
    }

    // Fills one Progress per list in a single pass by ascending id: a parent's smaller id means
    // its count is ready when the child reads it. For {"src", "index"}, /src gets 1, /src/lib
    // keeps 1 and /src/lib/index gets 2. False when cancelled, with progress incomplete.
    bool computeProgress(const std::vector<std::vector<std::string>>& lists)
    {
        const std::int32_t n = s.count();
        bool narrow = true;
        for (const auto& list : lists)
            narrow = narrow && list.size() < 256;
        std::string buffer;
        for (const auto& list : lists) {
            Progress made;
            if (narrow)
                made.narrow.assign(static_cast<std::size_t>(n), 0);
            else
                made.wide.assign(static_cast<std::size_t>(n), 0);
            for (std::int32_t i = 0; i < n; ++i) {
                if (i % kCheckEvery == 0 && cancelled())
                    return false;
                const std::int32_t parent = c.parent[i];
                std::uint32_t p = parent >= 0 && parent < i ? made.at(parent) : 0;
                // Only folders advance, by one word at most even if the name holds several; files
                // just inherit. The check on p comes first, so list[p] is not read once all words
                // are met.
                if ((c.flags[i] & Flag::directory) && p < list.size()
                    && foldedForm(i, buffer).find(list[p]) != std::string_view::npos)
                    ++p;
                if (narrow)
                    made.narrow[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p);
                else
                    made.wide[static_cast<std::size_t>(i)] = p;
            }
            progress.push_back(std::move(made));
        }
        return true;
    }
};

// Runs the chunks on the CPU pool and on the calling thread. A chunk is taken by whichever
// thread comes first, so the caller never waits for a pool thread that has not started.
std::vector<SearchCandidates> runChunks(const Context& context, std::int32_t n, std::size_t limit)
{
    // 49,999 rows make one chunk, 120,000 make two, and from 200,000 on there are four.
    const std::int32_t chunks = n < 50'000 ? 1 : n < 200'000 ? n / 50'000 : 4;
    struct Shared {
        std::atomic<std::int32_t> next{0};
        std::mutex mutex;
        std::condition_variable done;
        std::int32_t finished = 0;
        std::vector<SearchCandidates> partials;
    };
    // Shared ownership, because a pool task may start after this function has returned. It then
    // finds no chunk left and touches only this state.
    auto shared = std::make_shared<Shared>();
    shared->partials.resize(static_cast<std::size_t>(chunks));
    // Holds context by reference but uses it only after taking a chunk. The caller waits for every
    // chunk, so the context is still alive then.
    const auto work = [&context, n, chunks, limit](Shared& state) {
        for (std::int32_t a; (a = state.next.fetch_add(1)) < chunks;) {
            SearchCandidates candidates;
            candidates.limit = limit;
            // Multiplied in 64 bits, as the product can exceed 32. Each upper bound equals the
            // next lower bound: 200,001 rows split at 50,000, 100,000 and 150,000, and the last
            // chunk takes the odd row.
            const auto lower = static_cast<std::int32_t>(static_cast<std::int64_t>(a) * n / chunks);
            const auto upper = static_cast<std::int32_t>(static_cast<std::int64_t>(a + 1) * n / chunks);
            if (lower < upper) {
                if (context.fast)
                    context.scan(lower, upper, candidates);
                else
                    context.walk(lower, upper, candidates);
            }
            // A cancelled chunk is reported as finished too, otherwise the wait below would not
            // end. run() asks the callback again before it uses the results.
            std::lock_guard lock(state.mutex);
            state.partials[static_cast<std::size_t>(a)] = std::move(candidates);
            ++state.finished;
            state.done.notify_all();
        }
    };
    // Starts at 1 because the calling thread does its own share.
    for (std::int32_t a = 1; a < chunks; ++a)
        startOnPool(cpuPool(), [shared, work] { work(*shared); });
    work(*shared);
    std::unique_lock lock(shared->mutex);
    shared->done.wait(lock, [&] { return shared->finished == chunks; });
    return std::move(shared->partials);
}

// Needs the read lock and a valid id. allocatedSize is left unset when the row's allocation is
// unknown.
IndexHit hitFor(const Storage& s, std::int32_t id, int score)
{
    IndexHit hit;
    hit.path = s.path(id);
    hit.isDirectory = s.flags[id] & Flag::directory;
    hit.isPackage = s.flags[id] & Flag::package;
    hit.size = s.size[id];
    hit.files = s.fileCount[id];
    hit.mtime = s.mtime[id];
    hit.score = score;
    if (!(s.flags[id] & Flag::unknownAllocation))
        hit.allocatedSize = s.allocated[id];
    return hit;
}

// The matching pass, under the read lock: each chunk's candidates.
std::vector<SearchCandidates> match(const IndexQuery& query, const IndexStore& store, const Storage& s,
                                    std::size_t limit, const IndexSearch::IsCancelled& isCancelled,
                                    IndexSearch::Matching matching)
{
    // The context built below lives on this stack. That is sound because runChunks() returns only
    // after its last chunk, still under the caller's read lock.
    const std::int32_t n = s.count();
    if (n == 0 || query.isEmpty() || (isCancelled && isCancelled()))
        return {};
    Context context(query, s, isCancelled);
    s.withColumns([&context](const Storage::Columns& columns) { context.c = columns; });
    context.includeNoise = query.includeNoise;
    context.includeHidden = query.includeHidden;
    if (query.scopePath) {
        context.scope = s.lookup(*query.scopePath);
        if (!context.scope)
            return {};
        // A scope that is itself noise or hidden lifts that filter; otherwise entries below it
        // carrying the same flag could not be found.
        context.includeNoise = context.includeNoise || (s.flags[*context.scope] & Flag::noise);
        context.includeHidden = context.includeHidden || (s.flags[*context.scope] & Flag::hidden);
    }

    std::set<QString> wanted = query.extensions;
    if (query.kind) {
        const std::set<QString>& ofKind = IndexSearch::extensions(*query.kind);
        if (!ofKind.empty()) {
            if (query.extensions.empty()) {
                wanted = ofKind;
            } else {
                // Kind and extensions both apply: the book kind with {"pdf", "epub"} leaves
                // "epub". std::set iterates in sorted order, as the intersection requires.
                wanted.clear();
                std::set_intersection(ofKind.begin(), ofKind.end(), query.extensions.begin(), query.extensions.end(),
                                      std::inserter(wanted, wanted.begin()));
            }
        }
    }
    for (const QString& extension : wanted)
        if (const auto code = extensionCode(extension.toStdString()))
            context.codes.push_back(*code);
    // Extensions were asked for but none can be coded, so nothing can match. Going on would leave
    // the gate off and let every extension through.
    if (!wanted.empty() && context.codes.empty())
        return {};
    context.extensionGate = !context.codes.empty();
    context.now = QDateTime::currentSecsSinceEpoch();
    // Brought up to date once, before the chunks start, so the threads only read it.
    context.folded = store.foldedNames().update(s);

    // The last word of a path term is left out because it is matched against the entry itself. A
    // term must have at least one word for end() - 1 to be valid.
    std::vector<std::vector<std::string>> lists;
    for (const auto& term : query.pathTerms)
        lists.emplace_back(term.begin(), term.end() - 1);
    for (const std::string& name : query.scopeNames)
        lists.push_back({name});
    if (!context.computeProgress(lists))
        return {};

    // The scan needs a first term to look for and name starts that rise, as it finds rows by
    // binary search over them. In all other cases every row is walked, with the same test for
    // each.
    context.fast = matching == IndexSearch::Matching::automatic && !query.terms.empty()
        && !query.terms.front().empty() && context.folded.nameStartRises;
    if (context.fast)
        lowerASCII(query.terms.front(), context.needle);
    return runChunks(context, n, limit);
}

} // namespace

// Returns a reference to a set that lives as long as the program. Kinds without a list give an
// empty set, which match() takes as no restriction. Sets may overlap: "epub" is both a document
// and a book.
const std::set<QString>& IndexSearch::extensions(IndexQuery::Kind kind)
{
    static const std::set<QString> none;
    static const std::set<QString> image{"jpg", "jpeg", "png", "gif", "heic", "heif", "webp", "tif", "tiff", "bmp", "svg",
                                         "raw", "cr2", "cr3", "nef", "arw", "dng", "psd", "ico", "icns", "avif"};
    static const std::set<QString> video{"mp4", "mov", "m4v", "avi", "mkv", "webm", "wmv", "flv", "mpg", "mpeg", "3gp"};
    static const std::set<QString> audio{"mp3", "m4a", "wav", "aiff", "aif", "flac", "ogg", "aac", "opus", "wma", "caf"};
    static const std::set<QString> document{"pdf", "doc", "docx", "pages", "txt", "rtf", "md", "markdown", "key",
                                            "ppt", "pptx", "xls", "xlsx", "numbers", "csv", "odt", "ods", "epub",
                                            "mobi", "azw", "azw3", "djvu", "djv", "fb2", "tex"};
    static const std::set<QString> book{"epub", "mobi", "azw", "azw3", "djvu", "djv", "fb2"};
    static const std::set<QString> comic{"cbz", "cbr", "cb7", "cbt"};
    static const std::set<QString> code{"swift", "rs", "ts", "tsx", "js", "jsx", "mjs", "py", "go", "c", "h", "cpp", "hpp",
                                        "cc", "m", "mm", "cs", "java", "kt", "rb", "php", "sh", "zsh", "json", "yaml",
                                        "yml", "toml", "html", "css", "scss", "xml", "sql", "gd", "lua", "dart", "vue", "svelte"};
    static const std::set<QString> archive{"zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar",
                                           "dmg", "pkg", "iso", "zst", "cbz", "cbr", "cb7", "cbt"};
    switch (kind) {
    case Kind::image: return image;
    case Kind::video: return video;
    case Kind::audio: return audio;
    case Kind::document: return document;
    case Kind::book: return book;
    case Kind::comic: return comic;
    case Kind::code: return code;
    case Kind::archive: return archive;
    case Kind::folder:
    case Kind::file:
    case Kind::app: return none;
    }
    return none;
}

// Gives the best hits and the count of all matches. A limit of 0 or less returns the count alone,
// and a cancelled run returns an empty result rather than a partial one.
IndexSearch::Result IndexSearch::run(const IndexQuery& query, const IndexStore& store, int limit,
                                     const IsCancelled& isCancelled, Matching matching)
{
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };
    if (cancelled())
        return {};
    const std::size_t kept = limit > 0 ? static_cast<std::size_t>(limit) : 0;
    const std::vector<SearchCandidates> chunks = store.read([&](const Storage& s) {
        return match(query, store, s, kept, isCancelled, matching);
    });
    if (cancelled())
        return {};
    // Each chunk kept up to the full limit of its own, so the overall best are all here: a row
    // dropped by its chunk already had that many better ones beside it.
    std::vector<Candidate> all;
    std::int64_t total = 0;
    for (const SearchCandidates& chunk : chunks) {
        all.insert(all.end(), chunk.items.begin(), chunk.items.end());
        total += chunk.total;
    }
    // The arguments are swapped to put the best first.
    std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) { return worse(b, a); });
    Result result;
    if (kept > 0 && !all.empty()) {
        result.hits = store.read([&](const Storage& s) {
            std::vector<IndexHit> hits;
            if (cancelled())
                return hits;
            // A row skipped below is not replaced by the next candidate, so fewer hits than the
            // limit can come back, while the total still counts it.
            for (std::size_t k = 0; k < std::min(all.size(), kept); ++k) {
                const std::int32_t id = all[k].id;
                // The store may have changed since the matching pass: a row now deleted is a
                // file that is gone, not a hit.
                if (id >= s.count() || (s.flags[id] & Flag::deleted))
                    continue;
                hits.push_back(hitFor(s, id, all[k].score));
            }
            return hits;
        });
    }
    if (cancelled())
        return {};
    result.total = total;
    return result;
}

// The newest files changed at or after since, at most limit of them, through the same bounded heap
// as a search. Matching and copying share one read lock, so no row can change in between.
std::vector<IndexHit> IndexSearch::recent(const IndexStore& store, std::uint32_t since, int limit,
                                          const IsCancelled& isCancelled)
{
    if (limit < 1)
        return {};
    return store.read([&](const Storage& s) {
        SearchCandidates candidates;
        candidates.limit = static_cast<std::size_t>(limit);
        const std::int32_t n = s.count();
        constexpr std::uint16_t skipped = Flag::directory | Flag::hidden | Flag::noise | Flag::deleted;
        for (std::int32_t i = 0; i < n; ++i) {
            if (i % kCheckEvery == 0 && isCancelled && isCancelled())
                return std::vector<IndexHit>();
            if ((s.flags[i] & skipped) || s.mtime[i] < since)
                continue;
            // The stamp is the score, moved into the signed range with its order kept.
            candidates.add(i, static_cast<std::int32_t>(s.mtime[i] ^ 0x8000'0000u));
        }
        if (isCancelled && isCancelled())
            return std::vector<IndexHit>();
        // Heap order is not sorted order. Newest comes first, and on equal stamps the smaller id.
        std::sort(candidates.items.begin(), candidates.items.end(),
                  [](const Candidate& a, const Candidate& b) { return worse(b, a); });
        std::vector<IndexHit> hits;
        for (const Candidate& candidate : candidates.items) {
            // The candidate's score is only the stamp in disguise, so the hit gets 0 instead.
            IndexHit hit = hitFor(s, candidate.id, 0);
            hit.isDirectory = false;
            hit.isPackage = false;
            hit.files = 1;
            hits.push_back(std::move(hit));
        }
        return hits;
    });
}

// Every visible entry below the scope, or below all roots without one, newest first and with no
// limit. An unknown scope path or a cancelled pass gives an empty list.
std::vector<IndexHit> IndexSearch::everything(const IndexStore& store, const std::optional<std::string>& scopePath,
                                              const IsCancelled& isCancelled)
{
    return store.read([&](const Storage& s) {
        std::optional<std::int32_t> scope;
        std::uint16_t skipped = Flag::hidden | Flag::noise | Flag::deleted;
        if (scopePath) {
            scope = s.lookup(*scopePath);
            if (!scope)
                return std::vector<IndexHit>();
            // As in match(), a hidden or noise scope lifts its own filter. Deleted rows stay out
            // in any case.
            if (s.flags[*scope] & Flag::hidden)
                skipped &= std::uint16_t(~Flag::hidden);
            if (s.flags[*scope] & Flag::noise)
                skipped &= std::uint16_t(~Flag::noise);
        }
        Storage::Columns c;
        s.withColumns([&c](const Storage::Columns& columns) { c = columns; });
        std::vector<std::int32_t> ids;
        const std::int32_t n = s.count();
        for (std::int32_t i = 0; i < n; ++i) {
            if (i % kCheckEvery == 0 && isCancelled && isCancelled())
                return std::vector<IndexHit>();
            if (s.flags[i] & skipped)
                continue;
            if (scope) {
                bool inside = false;
                // Climbs from the parent, so the scope folder itself is not listed; the search
                // ends at a root or at a parent id that is not smaller.
                for (std::int32_t up = c.parent[i]; up >= 0;) {
                    if (up == *scope) {
                        inside = true;
                        break;
                    }
                    const std::int32_t next = c.parent[up];
                    up = next < up ? next : -1;
                }
                if (!inside)
                    continue;
            } else if (c.parent[i] < 0) {
                continue;   // a root
            }
            ids.push_back(i);
        }
        // Stable, so rows with equal stamps stay in id order and repeated calls on an unchanged
        // store give the same list.
        std::stable_sort(ids.begin(), ids.end(), [&s](std::int32_t a, std::int32_t b) { return s.mtime[a] > s.mtime[b]; });
        std::vector<IndexHit> hits;
        hits.reserve(ids.size());
        for (const std::int32_t id : ids)
            hits.push_back(hitFor(s, id, 0));
        return hits;
    });
}

} // namespace vf
