/*
 * Finds what a pane lists for a search, for recent files or for duplicates, and puts the results,
 * messages and summary into it. Each request takes a new generation number and runs as a coroutine
 * holding a Run, which links weakly to the runner. A query goes to the metadata search, the index
 * or a direct read of the folder, depending on its syntax and on what the index covers. After a
 * wait the runner may be gone or the request replaced, so code checks the Run before touching the
 * pane. Changes in the index or a scanned folder set a pending flag, and a delayed refresh repeats
 * the search.
 */
#include "WindowView/PaneSearch.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneResultsView.h"
#include "Index/IndexChanges.h"
#include "Index/IndexQuery.h"
#include "Index/NameRegex.h"
#include "Index/NaturalQuery.h"
#include "Index/SemanticIndex.h"
#include "Index/SpotlightQuery.h"
#include "Places/Places.h"
#include "Platform/OneShot.h"
#include "Platform/Plural.h"
#include "Platform/ResumeContext.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "Prefs/Privacy.h"
#include "Index/IndexHitEntries.h"
#include "Support/Format.h"
#include "Support/OwnThread.h"
#include "Support/MountPoints.h"
#include "Support/Saturating.h"
#include "WindowView/Pane.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <set>

namespace vf {

Q_LOGGING_CATEGORY(lcSearch, "vellfiles.search")

namespace {

QString localized(const char* text, const char* note = nullptr)
{
    return QCoreApplication::translate("PaneSearch", text, note);
}

QString joined(const QStringList& parts)
{
    return parts.join(QStringLiteral(" · "));
}

// Zero has a sentence of its own instead of going through the plural forms. Without a folder the
// count is worded as “everywhere”: 3 gives “3 results everywhere”.
QString countIn(std::int64_t total, const std::optional<QString>& folder)
{
    if (folder) {
        if (total == 0)
            return localized("No results in “%1”").arg(*folder);
        // Both values go in through one arg call. Chained calls would search the inserted text
        // again, so a folder named “%2” could be taken for a placeholder.
        return plural(total, localized("%1 result in “%2”"), localized("%1 results in “%2”"))
            .arg(QString::number(total), *folder);
    }
    if (total == 0)
        return localized("No results everywhere");
    return plural(total, localized("%1 result everywhere"), localized("%1 results everywhere")).arg(total);
}

// Text and token are taken by value because the coroutine may outlive the caller's variables. The
// index is a plain pointer and must outlive the task.
QCoro::Task<std::vector<URL>> contentURLs(SemanticIndex* index, QString text, int limit, CancelToken token)
{
    std::vector<SemanticHit> hits = co_await index->search(std::move(text), limit, std::move(token));
    std::vector<URL> urls;
    for (SemanticHit& hit : hits)
        urls.push_back(std::move(hit.url));
    co_return urls;
}

// The functions hold plain pointers to the two indexes. Searches copy Sources and keep the copy
// across waits, so the services must outlive every such copy.
PaneSearch::Sources defaultSources(BrowserServices& services)
{
    FileIndex* index = &services.index();
    SemanticIndex* content = &services.contentIndex();
    PaneSearch::Sources sources;
    sources.isReady = [index] { return index->isReady(); };
    sources.understand = [index](QString text, std::optional<URL> folder, int limit, CancelToken token) {
        return index->understand(std::move(text), std::move(folder), limit, std::move(token));
    };
    sources.recentFiles = [index](double days, int limit) { return index->recentFiles(days, limit); };
    sources.covers = [index](URL folder) { return index->covers(std::move(folder)); };
    sources.overlapsIndexedFolders = [index](URL folder) { return index->overlapsIndexedFolders(std::move(folder)); };
    sources.indexedParts = [index](URL folder) { return index->indexedParts(std::move(folder)); };
    sources.includesHiddenOrNoise = [index](const std::string& path) { return index->includesHiddenOrNoise(path); };
    sources.contentSearch = [content](QString text, int limit, CancelToken token) {
        return contentURLs(content, std::move(text), limit, std::move(token));
    };
    sources.metadataCandidates = SpotlightSearch::indexCandidates(*index);
    sources.duplicates = [index](std::int64_t minSize, DuplicateFinder::Progress progress,
                                 DuplicateFinder::IsCancelled isCancelled) {
        return index->duplicates(minSize, std::move(progress), std::move(isCancelled));
    };
    return sources;
}

// The request as the index reads it: what it understood of an English request, if anything.
std::optional<SearchFilter> readingOf(const QString& text)
{
    std::optional<NaturalQuery::Interpreted> interpreted = NaturalQuery::interpret(text);
    if (!interpreted)
        return std::nullopt;
    return std::move(interpreted->filter);
}

// User-perceived characters.
qsizetype graphemeCount(const QString& text)
{
    // The finder returns -1 once past the end, which stops the loop, so an empty text counts 0. A
    // letter followed by a combining accent is two code units but counts as 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

QCoro::Task<void> PaneSearch::sleep(std::chrono::milliseconds duration, CancelToken token)
{
    QCoro::Task<void> sleeping = sleepFor(duration, std::move(token));
    co_await sleeping;
}

// Passes empty sources and waits, which the full constructor replaces with the services' own
// functions and with the real sleep.
PaneSearch::PaneSearch(Pane& pane, BrowserServices& services)
    : PaneSearch(pane, services, Sources(), Wait(), Wait())
{
}

PaneSearch::PaneSearch(Pane& pane, BrowserServices& services, Sources sources, Wait waitForRefresh,
                       Wait waitForScanProgress, Wait waitForRelease)
    : m_pane(pane)
    , m_services(services)
    , m_sources(std::move(sources))
    , m_waitForRefresh(waitForRefresh ? std::move(waitForRefresh) : Wait(&PaneSearch::sleep))
    , m_waitForScanProgress(waitForScanProgress ? std::move(waitForScanProgress) : Wait(&PaneSearch::sleep))
    , m_waitForRelease(waitForRelease ? std::move(waitForRelease) : Wait(&PaneSearch::sleep))
    , m_life(std::make_shared<Life>(Life {this}))
{
    // Each source not given is the services' own.
    const Sources real = defaultSources(services);
    // An empty std::function tests false, so a source given by the caller is kept and the rest are
    // filled in one by one.
    auto fill = [](auto& field, const auto& fallback) {
        if (!field)
            field = fallback;
    };
    fill(m_sources.isReady, real.isReady);
    fill(m_sources.understand, real.understand);
    fill(m_sources.recentFiles, real.recentFiles);
    fill(m_sources.covers, real.covers);
    fill(m_sources.overlapsIndexedFolders, real.overlapsIndexedFolders);
    fill(m_sources.indexedParts, real.indexedParts);
    fill(m_sources.includesHiddenOrNoise, real.includesHiddenOrNoise);
    fill(m_sources.contentSearch, real.contentSearch);
    fill(m_sources.metadataCandidates, real.metadataCandidates);
    fill(m_sources.duplicates, real.duplicates);
    if (!m_sources.startScan)
        m_sources.startScan = [](FolderSearch& scan) { scan.start(); };
}

PaneSearch::~PaneSearch()
{
    // The order matters. Running work is cancelled first, then the link is dropped so that self()
    // returns null, and last the release waits are ended, so that one resumed by its cancellation
    // finds no runner to touch.
    stop();
    m_life.reset();
    m_releases.cancel();
}

// The lock is let go on return, so the pointer holds no claim on the runner. Use it up to the next
// co_await, then ask again: the runner may have been destroyed meanwhile.
PaneSearch* PaneSearch::Run::self() const
{
    const std::shared_ptr<Life> alive = life.lock();
    return alive ? alive->self : nullptr;
}

// True while the runner lives, the token is not cancelled, no newer run has begun and the pane
// still shows the same destination. The generation alone is not enough: the pane can move on
// before another run starts.
bool PaneSearch::Run::isCurrent() const
{
    const PaneSearch* runner = self();
    return runner && !token.isCancelled() && runner->m_latest == generation && runner->m_pane.destination() == target;
}

// Starts the work for the pane's current destination. Destinations other than search, recents and
// duplicates are left alone.
void PaneSearch::run()
{
    const Destination& destination = m_pane.destination();
    if (destination.isSearch() || destination.isRecents())
        runSearch();
    else if (destination.isDuplicates())
        findDuplicates();
}

// Starts a fresh run for a search or for recents. A waiting refresh is dropped, since this run
// already reads the newest state.
void PaneSearch::runSearch()
{
    if (m_refreshTask) {
        m_refreshTask->cancel();
        m_refreshTask.reset();
    }
    m_refreshPending = false;
    const int generation = ++m_latest;
    if (m_task)
        m_task->cancel();
    // The new source is in place before the body is called. A QCoro task runs at once up to its
    // first real wait, so the body may reach finish, which clears m_task, before spawn is even
    // entered.
    CancelSource& task = m_task.emplace();
    spawn(body(Run {m_life, generation, m_pane.destination(), task.token()}), "PaneSearch.run");
}

// Ends a run's hold on m_task. A run overtaken by a newer generation leaves it alone, because the
// task then belongs to the newer run. A change that came in while this run worked is picked up
// here.
void PaneSearch::finish(const Run& run)
{
    PaneSearch* self = run.self();
    if (!self || self->m_latest != run.generation)
        return;
    self->m_task.reset();
    if (self->m_refreshPending)
        self->scheduleRefresh();
}

// runQuery and runRecents leave early in many places, and finish still follows. Without it m_task
// would stay set and refreshes would wait for a run that has already ended.
QCoro::Task<void> PaneSearch::body(Run run)
{
    if (const Destination::Search* search = run.target.searchValue())
        co_await runQuery(run, search->query, search->scope);
    else if (run.target.isRecents())
        co_await runRecents(run);
    finish(run);
}

// Chooses who answers. Metadata syntax is tried first, then the index for an unscoped query or a
// covered folder, and last a direct read of the folder.
QCoro::Task<void> PaneSearch::runQuery(Run run, QString text, std::optional<URL> scope)
{
    if (std::optional<SpotlightQuery> query = SpotlightQuery::parse(text)) {
        co_await searchSpotlight(run, std::move(*query), std::move(scope));
        co_return;
    }
    // Copied, because the runner may be destroyed during the waits below while the functions are
    // still being called.
    Sources sources = run.self()->m_sources;
    if (!scope) {
        // Typed in a folder the index does not cover, a new search looks in that folder: the
        // index could not find what is in plain view there.
        if (run.self()->startedInFolder) {
            // Taken before the wait, so that the answer of covers and the folder handed to the
            // callback are the same one.
            const URL origin = run.self()->m_pane.location();
            const bool covered = co_await sources.covers(origin);
            if (!run.isCurrent())
                co_return;
            PaneSearch* self = run.self();
            // Cleared before the callback so that the question is asked once per start. A search
            // begun from the callback then does not come back here.
            self->startedInFolder = false;
            if (!covered && self->onScopeToFolder) {
                self->onScopeToFolder(origin);
                co_return;
            }
        }
        co_await searchIndex(run, std::move(text), std::nullopt);
        co_return;
    }
    // No check is needed between this wait and searchIndex, which begins by testing isCurrent
    // itself.
    if (co_await sources.covers(*scope)) {
        co_await searchIndex(run, std::move(text), std::move(scope));
        co_return;
    }
    const bool overlaps = co_await sources.overlapsIndexedFolders(*scope);
    if (!run.isCurrent())
        co_return;
    PaneSearch* self = run.self();
    // A folder that shares nothing with the index can be read at any time. One that overlaps it
    // waits for the first index, since the direct scan takes those parts from there. Overlapping
    // and not ready ends in showIndexing.
    if (sources.isReady() || !overlaps) {
        // Asked before any read, so that a search does not itself bring up the system's permission
        // prompt. The user gets a message saying how to open the folder instead.
        if (!Privacy::measuringWouldPrompt(*scope, self->m_pane.location())) {
            co_await searchDirectly(run, std::move(text), std::move(*scope));
            co_return;
        }
        self->m_pane.browser().results().showMessage(
            QStringLiteral("lock"), localized("Open “%1” to search it").arg(self->displayName(*scope)),
            localized("The system asks before apps read this folder. Open it in VellFiles once, then search it."));
        self->setSummary(QString());
        co_return;
    }
    self->showIndexing();
}

void PaneSearch::showIndexing()
{
    m_pane.browser().results().showMessage(QStringLiteral("hourglass"), localized("Indexing…"),
                                 localized("Search works as soon as the first index is built."));
    setSummary(QString());
}

// The text is stored before the callback runs, so a listener that reads the summary back sees the
// new one. An empty text clears it.
void PaneSearch::setSummary(QString text)
{
    m_summary = std::move(text);
    if (onSummary)
        onSummary(m_summary);
}

QString PaneSearch::displayName(const URL& folder) const
{
    return Places::displayName(folder, m_services.copies(), m_services.archiveCache(), m_services.folderNames());
}

// Stops the scan and drops the watch along with the path it stood for. searchDirectly compares
// that path to decide whether a scan can be reused, so it must not outlive the watch.
void PaneSearch::cancelFolderScan()
{
    if (m_folderScan) {
        m_folderScan->cancel();
        m_folderScan.reset();
    }
    m_scannedWatch.reset();
    m_watchedScanPath.clear();
}

// Builds a watch on the tree and hands it back even if it could not be started. In that case the
// results are still shown but do not follow the disk.
QCoro::Task<std::shared_ptr<FileEventStream>> PaneSearch::watchTree(Weak life, std::string path,
                                                                    std::set<std::string> indexed)
{
    auto stream = std::make_shared<FileEventStream>();
    // The callback holds the stream weakly. The stream is given this callback, so a strong
    // reference would make the two keep each other alive.
    auto changed = [life, watch = std::weak_ptr<FileEventStream>(stream)](std::vector<FileEventStream::Event> events) {
        // Only the start's own mark came: nothing changed.
        if (std::ranges::all_of(events, [](const FileEventStream::Event& event) {
                // The flags must equal this mark exactly, so an event that carries anything
                // besides it counts as a change. An empty batch also passes the test and is
                // ignored.
                return event.flags == FileEventStream::Flag::historyDone;
            }))
            return;
        // Runner state belongs to the main thread, so the check moves there. By then the watch may
        // have been replaced, and an event from the old one must not mark the new scan stale.
        onMain([life, watch] {
            const std::shared_ptr<Life> alive = life.lock();
            const std::shared_ptr<FileEventStream> current = watch.lock();
            if (alive && current && alive->self->m_scannedWatch == current)
                alive->self->scannedFolderChanged();
        });
    };
    // Watching walks the tree: on a thread of its own. It leaves out what the read leaves out:
    // other file systems, and the indexed parts, whose changes come from the index.
    auto work = [stream, path, indexed = std::move(indexed), changed = std::move(changed)]() mutable {
        stream->setMountPoints(MountPoints::current());
        stream->setExcluded(std::move(indexed));
        // The scan that follows reads every folder and watches each as it goes: one walk, not two.
        stream->setWatchingAlongReads(expectedScanFolders, true);
        return stream->start({path}, FileEventStream::currentEventID(), 0.3, std::move(changed));
    };
    if (!co_await OwnThread::run(std::move(work)))
        qCWarning(lcSearch) << "Results of" << path.c_str() << "won't follow the disk: the folder can't be watched";
    co_return stream;
}

// Reacts if the pane still shows a search in the folder that was scanned. The stale mark makes the
// next run read again instead of searching the old scan. With a run under way, the pending flag is
// enough: finish schedules the refresh.
void PaneSearch::scannedFolderChanged()
{
    const Destination::Search* search = m_pane.destination().searchValue();
    if (!m_scannedWatch || !search || !search->scope || m_folderScanScope != search->scope)
        return;
    m_folderScanStale = true;
    m_refreshPending = true;
    if (!m_task)
        scheduleRefresh();
}

// Asks the index for names and, where the request allows, the content index, then shows name
// matches first and content matches after them.
QCoro::Task<void> PaneSearch::searchIndex(Run run, QString text, std::optional<URL> scope)
{
    if (!run.isCurrent())
        co_return;
    PaneSearch* self = run.self();
    // The index answers this search, so a scan and watch left from an uncovered folder are no
    // longer needed.
    self->cancelFolderScan();
    // This is a running count, so it is noted before asking. If it reads 5 here and 7 at the end,
    // the summary says that some names were left out.
    const std::int64_t gaveUpBefore = NameRegex::namesGivenUp();
    Sources sources = self->m_sources;
    // The task is started here and awaited further down, which lets the content search run
    // alongside it.
    QCoro::Task<std::optional<IndexSearch::Understood>> asking = sources.understand(text, scope, indexLimit, run.token);
    // The content index is asked while the names are looked up, not once they are in: the
    // request is read here as the index reads it, so what is asked is what its answer would ask.
    const std::optional<QString> earlyText = contentRequest(text, readingOf(text));
    std::optional<QCoro::Task<std::vector<URL>>> early;
    if (earlyText)
        early.emplace(sources.contentSearch(*earlyText, contentLimit, run.token));
    std::optional<IndexSearch::Understood> answer = co_await std::move(asking);
    if (!run.isCurrent())
        co_return;
    // No answer means the index cannot serve yet, which differs from an answer with zero hits.
    if (!answer) {
        run.self()->showIndexing();
        co_return;
    }
    std::vector<FileEntry> entries = co_await IndexHitEntries::entries(std::move(answer->hits), run.token);
    if (!run.isCurrent())
        co_return;
    std::vector<FileEntry> byContent = co_await contentMatches(run, text, answer->interpretation, entries, scope,
                                                               earlyText, std::move(early));
    if (!run.isCurrent())
        co_return;
    self = run.self();
    const auto content = std::int64_t(byContent.size());
    // The index's total can exceed the number of entries listed, so it is added to and not
    // recounted. Files already listed by name were removed from the content matches: 40 by name
    // and 3 by content give 43.
    const std::int64_t total = answer->total + content;
    entries.insert(entries.end(), std::make_move_iterator(byContent.begin()), std::make_move_iterator(byContent.end()));
    self->m_pane.browser().results().show(entries, total);
    const std::optional<QString> folder = scope ? std::optional(self->displayName(*scope)) : std::nullopt;
    self->setSummary(resultsSummary(total, folder, content, answer->interpretation,
                                    NameRegex::namesGivenUp() > gaveUpBefore));
}

// Runs a metadata query, reads the found files on a thread of their own and shows them. Like
// searchIndex it gives up any folder scan first.
QCoro::Task<void> PaneSearch::searchSpotlight(Run run, SpotlightQuery query, std::optional<URL> scope)
{
    if (!run.isCurrent())
        co_return;
    PaneSearch* self = run.self();
    self->cancelFolderScan();
    // These filters cannot be expressed together in one metadata query. The user is told so before
    // any search starts, and the summary of the previous search is cleared.
    if (query.unsupportedSourceFilters) {
        self->m_pane.browser().results().showMessage(
            QStringLiteral("line.3.horizontal.decrease"), localized("Filters…"),
            localized("Check the size and date filters. Download origin cannot be combined with name patterns, "
                      "exclusions or folder filters."));
        self->setSummary(QString());
        co_return;
    }
    Sources sources = self->m_sources;
    std::optional<SpotlightSearch::Result> result = co_await SpotlightSearch::run(
        query.predicate(), scope, sources.metadataCandidates, metadataLimit, sources.metadataTimeout, run.token);
    if (!run.isCurrent())
        co_return;
    if (!result) {
        run.self()->showIndexing();
        co_return;
    }
    // The thread gets its own copy of the URLs, so it does not depend on this coroutine's
    // variables. A URL that yields no entry is skipped, while the total shown stays the one the
    // search reported.
    auto work = [urls = result->urls] {
        std::vector<FileEntry> read;
        for (const URL& url : urls)
            if (std::optional<FileEntry> entry = FileEntry::fromURL(url))
                read.push_back(std::move(*entry));
        return read;
    };
    std::optional<std::vector<FileEntry>> entries = co_await OwnThread::runUnlessCancelled(run.token, std::move(work));
    // No value means the read was cancelled, so nothing is shown, not even an empty list.
    if (!entries || !run.isCurrent())
        co_return;
    self = run.self();
    self->m_pane.browser().results().show(*entries, result->total);
    const std::optional<QString> folder = scope ? std::optional(self->displayName(*scope)) : std::nullopt;
    self->setSummary(metadataSummary(query, *result, folder));
}

// Joins the parts in a fixed order: count, the query's own summary, how many are shown, and the
// timeout note. With 5000 found and 1000 URLs returned it says that the first 1000 are shown.
QString PaneSearch::metadataSummary(const SpotlightQuery& query, const SpotlightSearch::Result& result,
                                    const std::optional<QString>& folder)
{
    QStringList parts;
    if (folder)
        parts << countIn(result.total, folder);
    else if (result.total == 0)
        parts << localized("No results on this computer");
    else
        parts << plural(result.total, localized("%1 result on this computer"), localized("%1 results on this computer"))
                     .arg(result.total);
    if (const QString own = query.summary(); !own.isEmpty())
        parts << own;
    const auto shown = std::int64_t(result.urls.size());
    if (shown < result.total)
        parts << plural(shown, localized("first %1 shown"), localized("first %1 shown")).arg(shown);
    if (result.timedOut)
        parts << localized("Metadata search took too long; results may be incomplete");
    return joined(parts);
}

// Puts the count first and adds a part for each thing that applies. A total of 43 with 3 by
// content and nothing else reads “43 results everywhere · 3 by content”.
QString PaneSearch::resultsSummary(std::int64_t total, const std::optional<QString>& folder, std::int64_t byContent,
                                   const std::optional<SearchFilter>& interpretation, bool patternGaveUp)
{
    QStringList parts {countIn(total, folder)};
    if (byContent > 0)
        parts << plural(byContent, localized("%1 by content"), localized("%1 by content")).arg(byContent);
    if (interpretation)
        parts << interpretation->summary();
    if (patternGaveUp)
        parts << localized("the pattern took too long on some names, so they’re left out");
    return joined(parts);
}

// Lists recent files without touching the summary. If the source gives no answer, the list is
// shown empty.
QCoro::Task<void> PaneSearch::runRecents(Run run)
{
    Sources sources = run.self()->m_sources;
    std::optional<std::vector<IndexHit>> hits = co_await sources.recentFiles(recentDays, recentLimit);
    if (!run.isCurrent())
        co_return;
    std::vector<IndexHit> listed;
    if (hits)
        listed = std::move(*hits);
    // Counted before the hits are moved away. The total therefore still includes files that turn
    // out to give no entry.
    const auto count = std::int64_t(listed.size());
    std::vector<FileEntry> entries = co_await IndexHitEntries::entries(std::move(listed), run.token);
    if (!run.isCurrent())
        co_return;
    run.self()->m_pane.browser().results().show(entries, count);
}

std::optional<QString> PaneSearch::contentText(const QString& text, const std::optional<SearchFilter>& interpretation)
{
    // Once the request was understood as English, its content part decides alone. The raw text is
    // not tried, since it would also hold the words that became filters.
    if (interpretation)
        return interpretation->contentQuery;
    if (IndexQuery::parse(text, QDateTime::currentDateTime()).searchesContent())
        return text;
    return std::nullopt;
}

// Keeps the content hits that are inside the scope and not already listed, in the order they came.
std::vector<URL> PaneSearch::contentCandidates(const std::vector<URL>& hits, const std::vector<FileEntry>& besides,
                                               const std::optional<URL>& scope)
{
    std::set<std::string> shown;
    // Both sides are standardized before comparing, so two spellings of one path, such as “/a/./b”
    // and “/a/b”, count as the same file.
    for (const FileEntry& entry : besides)
        shown.insert(entry.url().lexicallyStandardized().path());
    // Compared as written: the scope folder itself is not inside it.
    const std::optional<std::string> prefix = scope ? std::optional(scope->path() + "/") : std::nullopt;
    std::vector<URL> kept;
    for (const URL& url : hits) {
        if (shown.contains(url.lexicallyStandardized().path()))
            continue;
        // The slash at the end of the prefix keeps neighbours out: for the scope “/a/b”, “/a/b/x”
        // passes and “/a/bc” does not.
        if (prefix && !url.path().starts_with(*prefix))
            continue;
        kept.push_back(url);
    }
    return kept;
}

// Called both before the index is asked and on its answer. Since the same rule is applied each
// time, equal results mean the early content search can be used. “ab” gives nothing, “abc” is
// asked.
std::optional<QString> PaneSearch::contentRequest(const QString& text,
                                                  const std::optional<SearchFilter>& interpretation)
{
    std::optional<QString> asked = contentText(text, interpretation);
    // Counted as the user sees characters: two letters ask nothing.
    if (asked && graphemeCount(*asked) > 2)
        return asked;
    return std::nullopt;
}

// Turns content hits into entries that pass the request's other filters. The early task is the
// content search begun before the index had answered.
QCoro::Task<std::vector<FileEntry>> PaneSearch::contentMatches(Run run, QString text,
                                                               std::optional<SearchFilter> interpretation,
                                                               std::vector<FileEntry> besides, std::optional<URL> scope,
                                                               std::optional<QString> earlyText,
                                                               std::optional<QCoro::Task<std::vector<URL>>> early)
{
    const std::optional<QString> asked = contentRequest(text, interpretation);
    std::optional<SearchFilter> rest = interpretation;
    // The name conditions are taken out because these files matched by their content and need not
    // carry the words in their names. The remaining filters still apply.
    if (rest) {
        rest->nameContains.clear();
        rest->keywords.clear();
    }
    std::vector<URL> hits;
    // The early hits are used if they were found for the very text the answer asks about. With
    // another text they would belong to a different question, and the search is run again below.
    if (asked && early && asked == earlyText) {
        hits = co_await std::move(*early);
    } else if (asked) {
        // The answer read the request otherwise than it was read before asking.
        Sources sources = run.self()->m_sources;
        hits = co_await sources.contentSearch(*asked, contentLimit, run.token);
    }
    const std::vector<URL> kept = contentCandidates(hits, besides, scope);
    // Saves starting a thread when nothing is left to read or nobody waits for the result.
    if (kept.empty() || run.token.isCancelled())
        co_return std::vector<FileEntry>();
    auto work = [kept] {
        std::vector<FileEntry> read;
        for (const URL& url : kept)
            if (std::optional<FileEntry> entry = FileEntry::fromURL(url))
                read.push_back(std::move(*entry));
        return read;
    };
    std::optional<std::vector<FileEntry>> read = co_await OwnThread::runUnlessCancelled(run.token, std::move(work));
    std::vector<FileEntry> matches;
    if (!read)
        co_return matches;
    // Without an interpretation there are no further filters, and every file read is a match.
    for (FileEntry& entry : *read)
        if (!rest || rest->matches(entry))
            matches.push_back(std::move(entry));
    co_return matches;
}

// The folder fills %1 and the count %2, both in one call, while the plural form follows the count.
QString PaneSearch::scanProgressSummary(const QString& folder, std::int64_t scanned)
{
    return plural(scanned, localized("Searching “%1” directly… %2 item"), localized("Searching “%1” directly… %2 items"))
        .arg(folder, QString::number(scanned));
}

QString PaneSearch::scanFinalSummary(const QString& folder, std::int64_t total,
                                     const std::optional<SearchFilter>& interpretation, bool usesIndex)
{
    QStringList parts {countIn(total, folder)};
    if (interpretation)
        parts << interpretation->summary();
    parts << (usesIndex ? localized("searched directly, indexed folders from the index")
                        : localized("not indexed, searched directly"));
    return joined(parts);
}

// Searches a folder by reading it. The scan runs on its own, and this coroutine repeatedly
// searches what has been read so far and shows it until the scan ends. A finished scan is kept for
// a while so that a changed query can use it again.
QCoro::Task<void> PaneSearch::searchDirectly(Run run, QString text, URL scope)
{
    const std::string path = co_await FolderSearch::path(scope);
    if (!run.isCurrent())
        co_return;
    PaneSearch* self = run.self();
    QString folder = self->displayName(scope);
    std::shared_ptr<FolderSearch> scan = self->m_folderScan;
    // A scan read while nothing watched the folder may miss changes since: it is read again.
    if (!scan || !scan->canServe(path) || self->m_folderScanStale || self->m_watchedScanPath != path) {
        Sources sources = self->m_sources;
        // These parts are taken from the index instead of being read from disk. They are passed
        // both to the scan and, as paths to leave out, to the watch.
        std::optional<FileIndex::IndexedParts> indexed = co_await sources.indexedParts(scope);
        if (!run.isCurrent())
            co_return;
        self = run.self();
        // Until a read has ended its watch covers only the folders it reached.
        const bool lastReadEnded = !self->m_folderScan || self->m_folderScan->isFinished();
        if (self->m_folderScan) {
            self->m_folderScan->cancel();
            self->m_folderScan.reset();
        }
        // Each folder is watched right before it is read, so that no change made during the read
        // is missed. A watch kept from a read that ended has seen every change since.
        if (!self->m_scannedWatch || self->m_watchedScanPath != path || !lastReadEnded) {
            // The roots are copied out here because the indexed parts themselves are moved into
            // the scan further down.
            std::set<std::string> excluded;
            if (indexed)
                for (const FileIndex::IndexedParts::Root& root : indexed->roots)
                    excluded.insert(root.path);
            // Dropped before the wait, so that events from the old watch no longer match
            // m_scannedWatch while the new one is being set up.
            self->m_scannedWatch.reset();
            std::shared_ptr<FileEventStream> watch = co_await watchTree(run.life, path, std::move(excluded));
            // The new watch is stored after this check. A run that was overtaken lets its watch go
            // and leaves the newer run's fields untouched.
            if (!run.isCurrent())
                co_return;
            self = run.self();
            self->m_scannedWatch = std::move(watch);
            self->m_watchedScanPath = path;
        }
        scan = std::make_shared<FolderSearch>(path, std::move(indexed), sources.clock);
        // The scan adds folders to the watch in step with its reading, if the stream is in that
        // mode. Otherwise it reads without one.
        if (self->m_scannedWatch && self->m_scannedWatch->isWatchingAlongReads())
            scan->watchWhileReading(self->m_scannedWatch);
        // The fields are set before the scan starts, and the stale mark is cleared first. A change
        // reported during the read can then set the mark again and is not lost.
        self->m_folderScan = scan;
        self->m_folderScanScope = scope;
        self->m_folderScanStale = false;
        sources.startScan(*scan);
    }
    // The checks pace what is shown, not the scan, which reads flat out: its end cuts a wait
    // short, so the final list comes as soon as the last folder is read.
    CancelSource wake = CancelSource::linkedTo(run.token);
    // The source is triggered by the end of the scan as well as by the run's own token. The
    // registration is kept in a variable so that it lasts as long as the loop below.
    const CancelToken::Registration woken = scan->ended().onCancel([wake]() mutable { wake.cancel(); });
    // Gives the scan a head start. If it ends in that time, the first pass already shows the final
    // list, with no progress message before it.
    if (!scan->isFinished())
        co_await sleep(firstScanCheck, wake.token());

    bool first = true;
    std::int64_t lastScanned = 0;
    // The value -1 stands for nothing yet, which keeps it apart from a real total of 0.
    std::int64_t lastTotal = -1;
    std::int64_t shown = -1;
    // Reads lastScanned by reference, so the pause grows once the count passes slowScanPast. A
    // larger scan is searched less often.
    auto pause = [&lastScanned] { return lastScanned <= slowScanPast ? scanCheck : slowScanCheck; };
    while (run.isCurrent()) {
        // Read before the search, and the order matters. If it is true, the search below covers
        // the complete scan. If the scan ends during that search, done stays false and one more
        // pass delivers the final list.
        const bool done = scan->isFinished();
        const std::int64_t scanned = scan->scannedCount();
        // With no new items since the last pass a search would find the same, so it waits again.
        // The first pass is excepted because it has yet to show something.
        if (!first && !done && scanned == lastScanned) {
            Wait wait = run.self()->m_waitForScanProgress;
            co_await wait(pause(), wake.token());
            continue;
        }
        IndexSearch::Understood found = co_await FolderSearch::search(scan, text, indexLimit, run.token);
        if (!run.isCurrent())
            co_return;
        self = run.self();
        // The list is replaced when the number of matches changes, and in any case at the end.
        // Totals of 0, 12, 12 and 30 give the message, a list, just a new progress line, and a new
        // list.
        const bool showResults = done || (found.total >= 1 && found.total != lastTotal);
        if (showResults) {
            const std::int64_t total = found.total;
            std::vector<FileEntry> entries = co_await IndexHitEntries::entries(std::move(found.hits), run.token);
            if (!run.isCurrent())
                co_return;
            self = run.self();
            self->m_pane.browser().results().show(entries, total);
            if (done) {
                self->setSummary(scanFinalSummary(folder, total, found.interpretation, scan->usesIndex()));
                // The runner still holds the scan, so the release is left to a task that has a
                // weak reference to it and its own cancel token.
                spawn(releaseLater(run.life, scan, self->m_waitForRelease, self->m_releases.token()), "PaneSearch.release");
                co_return;
            }
            lastTotal = shown = total;
        } else if (found.total < 1 && shown < 0) {
            self->m_pane.browser().results().showMessage(
                QStringLiteral("magnifyingglass"), localized("Searching…"),
                localized("“%1” isn’t in the index, so VellFiles is reading it directly.").arg(folder));
            lastTotal = shown = 0;
        } else if (found.total >= 1) {
            shown = lastTotal;
        }
        self->setSummary(scanProgressSummary(folder, scan->scannedCount()));
        // This is the count from before the search, not the newer one just displayed. Items read
        // while the search ran then still count as new on the next pass.
        lastScanned = scanned;
        first = false;
        // setSummary calls out to a listener, which may have moved the pane on, so the run is
        // checked again before the runner is used.
        if (!run.isCurrent())
            co_return;
        Wait wait = self->m_waitForScanProgress;
        co_await wait(pause(), wake.token());
    }
}

// Frees a finished scan after the wait if the runner still holds that same one. The weak
// references keep neither of them alive. A search using the scan at that moment has its own shared
// pointer and is not disturbed.
QCoro::Task<void> PaneSearch::releaseLater(Weak life, std::weak_ptr<FolderSearch> scan, Wait wait, CancelToken ended)
{
    co_await wait(scanRelease, std::move(ended));
    const std::shared_ptr<Life> alive = life.lock();
    const std::shared_ptr<FolderSearch> held = scan.lock();
    if (alive && held && alive->self->m_folderScan == held)
        alive->self->m_folderScan.reset();
}

// Takes a new generation before anything else, so that an older run cannot show its results over
// the messages below.
void PaneSearch::findDuplicates()
{
    const int generation = ++m_latest;
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
    if (m_duplicateSearch)
        m_duplicateSearch->cancel();
    // Remembered for affects: an index change that finds the index ready then starts this search
    // again.
    m_duplicatesAwaitIndex = !m_sources.isReady();
    if (m_duplicatesAwaitIndex) {
        m_pane.browser().results().showMessage(QStringLiteral("hourglass"), localized("Indexing…"),
                                     localized("Duplicates appear once the first index is built."));
        return;
    }
    m_pane.browser().results().showMessage(QStringLiteral("square.on.square"), localized("Looking for duplicates…"), QString());
    // A second flag beside the run's token. leave cancels it when the pane goes elsewhere, and
    // both the finder and the progress updates look at it.
    const CancelToken flag = m_duplicateSearch.emplace().token();
    // Updates may arrive late, so the flag is tested first and the runner is reached through the
    // weak link. The generation ties the update to this search.
    auto deliver = [life = Weak(m_life), flag, generation](DuplicateProgress progress) {
        if (flag.isCancelled())
            return;
        if (const std::shared_ptr<Life> alive = life.lock())
            alive->self->showDuplicateProgress(progress, generation);
    };
    auto updates = m_sources.progressSchedule
        ? LatestUpdate<DuplicateProgress>::create(std::move(deliver), m_sources.progressSchedule)
        : LatestUpdate<DuplicateProgress>::create(std::move(deliver));
    CancelSource& task = m_task.emplace();
    spawn(duplicatesBody(Run {m_life, generation, m_pane.destination(), task.token()}, std::move(updates), flag),
          "PaneSearch.duplicates");
}

// Runs the finder, shows its groups and closes the progress updates before it finishes. finish is
// reached after a cancelled search too, so that m_task is cleared if it is still this run's.
QCoro::Task<void> PaneSearch::duplicatesBody(Run run, std::shared_ptr<LatestUpdate<DuplicateProgress>> updates,
                                             CancelToken flag)
{
    Sources sources = run.self()->m_sources;
    auto progress = [updates](std::int64_t done, std::int64_t total) { updates->send({done, total}); };
    // Holds copies of the two tokens and nothing of the runner, so the finder can go on asking
    // even after the runner is gone.
    auto isCancelled = [flag, token = run.token] { return flag.isCancelled() || token.isCancelled(); };
    std::optional<std::vector<DuplicateGroup>> found
        = co_await sources.duplicates(duplicateMinSize, std::move(progress), std::move(isCancelled));
    // Named, not a conditional's temporary: g++ 12 destroys such a temporary twice across co_await.
    std::vector<DuplicateGroup> groups;
    if (found)
        groups = std::move(*found);
    if (!run.token.isCancelled() && !flag.isCancelled())
        co_await showDuplicates(run, std::move(groups), flag);
    // No progress may land on the results or the message.
    updates->cancel();
    finish(run);
}

QCoro::Task<void> PaneSearch::showDuplicates(Run run, std::vector<DuplicateGroup> groups, CancelToken flag)
{
    // Files are read for the first groups alone, since no others are listed. The minimum keeps the
    // range inside the vector when there are fewer groups than the limit.
    std::vector<DuplicateGroup> shown(groups.begin(),
                                      groups.begin() + std::ptrdiff_t(std::min(groups.size(), duplicateGroupsShown)));
    std::map<std::string, FileEntry> entries = co_await duplicateEntries(std::move(shown), run.token);
    if (!run.isCurrent() || flag.isCancelled())
        co_return;
    // The vector was moved into the reading task, so it is filled again from the untouched groups.
    // The summary below covers all groups, including those beyond the limit.
    shown.assign(groups.begin(), groups.begin() + std::ptrdiff_t(std::min(groups.size(), duplicateGroupsShown)));
    const std::vector<ResultGroup> results = duplicateResults(shown, entries);
    BrowserViewController& browser = run.self()->m_pane.browser();
    if (results.empty())
        browser.results().showMessage(QStringLiteral("checkmark.circle"), localized("No duplicates"),
                            localized("No identical files of 1 MB or more."));
    else
        browser.results().showGroups(results, duplicateSummary(groups));
}

// Reads the files on a thread of their own and keys them by path, so that duplicateResults can put
// them back in group order.
QCoro::Task<std::map<std::string, FileEntry>> PaneSearch::duplicateEntries(std::vector<DuplicateGroup> groups,
                                                                           CancelToken token)
{
    auto work = [groups = std::move(groups), token] {
        std::map<std::string, FileEntry> entries;
        for (const DuplicateGroup& group : groups) {
            for (const std::string& path : group.paths) {
                // Tested before each file, since reading many can take long. A cancelled read
                // gives an empty map and not a partial one.
                if (token.isCancelled())
                    return std::map<std::string, FileEntry>();
                if (std::optional<FileEntry> entry = FileEntry::fromURL(URL::fileURL(path)))
                    entries.emplace(path, std::move(*entry));
            }
        }
        return entries;
    };
    std::optional<std::map<std::string, FileEntry>> read = co_await OwnThread::runUnlessCancelled(token, std::move(work));
    co_return read ? std::move(*read) : std::map<std::string, FileEntry>();
}

std::vector<ResultGroup> PaneSearch::duplicateResults(const std::vector<DuplicateGroup>& groups,
                                                      const std::map<std::string, FileEntry>& entries)
{
    std::vector<ResultGroup> results;
    for (const DuplicateGroup& group : groups) {
        ResultGroup result;
        for (const std::string& path : group.paths)
            if (const auto found = entries.find(path); found != entries.end())
                result.entries.push_back(found->second);
        // A file that could not be read has no entry. A group left with fewer than two has nothing
        // to compare and is not listed.
        if (result.entries.size() < 2)
            continue;
        if (!group.paths.empty())
            result.title = displayString(URL::fileURL(group.paths.front()).lastPathComponent());
        const auto copies = std::int64_t(group.paths.size());
        result.detail = joined({plural(copies, localized("%1 copy", "plural"), localized("%1 copies", "plural")).arg(copies),
                                localized("%1 each", "Size of each copy of a duplicate file").arg(Format::bytes(group.size)),
                                localized("%1 to reclaim", "Disk space freed by removing the extra copies")
                                    .arg(Format::bytes(group.reclaimable()))});
        results.push_back(std::move(result));
    }
    return results;
}

QString PaneSearch::duplicateSummary(const std::vector<DuplicateGroup>& groups)
{
    // Sums over every group. The addition stops at the largest value instead of overflowing, which
    // would be undefined for a signed number.
    std::int64_t reclaimable = 0;
    for (const DuplicateGroup& group : groups)
        reclaimable = saturatingAdd(reclaimable, group.reclaimable());
    const auto sets = std::int64_t(groups.size());
    return joined({plural(sets, localized("%1 set of duplicates", "plural"), localized("%1 sets of duplicates", "plural"))
                       .arg(sets),
                   localized("%1 to reclaim", "Disk space freed by removing the extra copies").arg(Format::bytes(reclaimable))});
}

// Drops an update from an older search, one that comes after the pane has moved on or the task has
// ended, and one with no groups to count. The plural form follows the total, not the number
// checked.
void PaneSearch::showDuplicateProgress(DuplicateProgress progress, int generation)
{
    if (m_latest != generation || !m_pane.destination().isDuplicates() || !m_task || m_task->isCancelled()
        || progress.second < 1)
        return;
    const QString message = plural(progress.second, localized("Checked %1 of %2 size group.", "plural"),
                                   localized("Checked %1 of %2 size groups.", "plural"))
                                .arg(QLocale().toString(qlonglong(progress.first)), QString::number(progress.second));
    m_pane.browser().results().updateMessage(QStringLiteral("square.on.square"), localized("Looking for duplicates…"), message);
}

// Called with the destination the pane is going to. It stops the work that this destination has no
// use for and keeps what it can use.
void PaneSearch::leave(const Destination& destination)
{
    if (m_refreshTask) {
        m_refreshTask->cancel();
        m_refreshTask.reset();
    }
    m_refreshPending = false;
    if (!destination.isDuplicates() && m_duplicateSearch)
        m_duplicateSearch->cancel();
    const Destination::Search* search = destination.searchValue();
    // When going to another search the task is left running, because runSearch cancels it as it
    // starts the next one.
    if (!search && m_task) {
        m_task->cancel();
        m_task.reset();
    }
    if (!search)
        startedInFolder = false;
    // A new query in the same folder keeps both the scan and its watch, so the folder need not be
    // read again.
    if (search && search->scope && m_folderScanScope == search->scope)
        return;
    // The disk is followed for the results shown, not for a scan kept for later.
    m_scannedWatch.reset();
    m_watchedScanPath.clear();
    // An unfinished scan is stopped. A finished one may stay until its release, but as its watch
    // is gone, searchDirectly reads the folder again if the user comes back.
    if (m_folderScan && !m_folderScan->isFinished())
        cancelFolderScan();
}

// Cancels everything under way without a new generation. The cancelled token is enough to make
// isCurrent false for the run that was going on.
void PaneSearch::stop()
{
    if (m_refreshTask) {
        m_refreshTask->cancel();
        m_refreshTask.reset();
    }
    m_refreshPending = false;
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
    if (m_duplicateSearch)
        m_duplicateSearch->cancel();
    cancelFolderScan();
}

// Tells whether an index change can alter what the pane shows, so that unrelated changes do not
// repeat the search.
bool PaneSearch::affects(const IndexChanges& changes) const
{
    const Destination& destination = m_pane.destination();
    // Duplicates are looked for again if they were still waiting for the first index. A finished
    // list is not redone on every change.
    if (destination.isDuplicates())
        return m_duplicatesAwaitIndex && m_sources.isReady();
    if (destination.isRecents())
        return changes.affectsRecents();
    const Destination::Search* search = destination.searchValue();
    if (!search)
        return false;
    // A metadata query without a folder can match a file anywhere, so any change counts.
    if (SpotlightQuery::parse(search->query))
        return search->scope ? changes.affects(search->scope->path()) : true;
    const IndexQuery query = IndexQuery::parse(search->query, QDateTime::currentDateTime());
    // A folder named in the query text limits the search, but the pane's own scope takes its place
    // when there is one.
    std::optional<std::string> path = query.scopePath;
    if (search->scope)
        path = search->scope->lexicallyStandardized().path();
    // Hidden files and noise are normally left out of the check. A query that asks for them must
    // count their changes too, hence the true.
    if (query.includeHidden || query.includeNoise)
        return path ? changes.affects(*path, true) : changes.hasChanges();
    // A folder that itself lies among the hidden or noisy ones needs those changes counted, even
    // if the query did not ask for them.
    if (path)
        return changes.affects(*path, m_sources.includesHiddenOrNoise(*path));
    return changes.affectsSearch();
}

// Duplicates start over at once, while searches and recents go through the delayed refresh. If a
// run is under way, the flag alone is set and finish schedules the refresh.
void PaneSearch::refreshAfterIndexChange(const IndexChanges& changes)
{
    if (!affects(changes))
        return;
    const Destination& destination = m_pane.destination();
    if (destination.isDuplicates()) {
        findDuplicates();
        return;
    }
    if (!destination.isSearch() && !destination.isRecents())
        return;
    m_refreshPending = true;
    if (m_task)
        return;
    scheduleRefresh();
}

// One refresh waits at a time. Further changes during the delay join it and do not extend it, so a
// steady stream of changes cannot put it off forever.
void PaneSearch::scheduleRefresh()
{
    if (m_refreshTask)
        return;
    CancelSource& refresh = m_refreshTask.emplace();
    spawn(refreshLater(m_life, m_latest, m_pane.destination(), refresh.token()), "PaneSearch.refresh");
}

QCoro::Task<void> PaneSearch::refreshLater(Weak life, int generation, Destination destination, CancelToken token)
{
    if (token.isCancelled())
        co_return;
    Wait wait;
    // The wait function is copied and the lock let go before waiting. Holding it across the wait
    // would keep the link alive after the runner is destroyed.
    if (const std::shared_ptr<Life> alive = life.lock())
        wait = alive->self->m_waitForRefresh;
    else
        co_return;
    co_await wait(refreshDelay, token);
    const std::shared_ptr<Life> alive = life.lock();
    if (token.isCancelled() || !alive)
        co_return;
    PaneSearch* self = alive->self;
    // A run begun during the delay has already read the newer state, and a pane that has moved on
    // needs no refresh.
    if (self->m_latest != generation || self->m_pane.destination() != destination)
        co_return;
    // The slot is freed first, since this refresh is no longer waiting. runSearch then has no
    // refresh to cancel, and later changes can schedule a new one.
    self->m_refreshTask.reset();
    self->runSearch();
}

} // namespace vf
