/*
 * Searches a folder by scanning it into a private store while taking the already indexed parts
 * from the main index. start() runs the scan on its own thread, which fills the store, copies in
 * the sizes of the indexed parts, lets go of the watch stream and then marks the end. Searches may
 * run at any point in between and combine both stores. The mutex guards only the finished state.
 */
#include "Index/FolderSearch.h"

#include "Support/OwnThread.h"

#include <set>

namespace vf {

namespace {

std::set<std::string> excludedRoots(const std::optional<FileIndex::IndexedParts>& indexed)
{
    std::set<std::string> excluded;
    if (indexed)
        for (const FileIndex::IndexedParts::Root& root : indexed->roots)
            excluded.insert(root.path);
    return excluded;
}

} // namespace

QCoro::Task<std::string> FolderSearch::path(URL folder)
{
    co_return co_await FileIndex::resolvedPath(std::move(folder));
}

// The scanner is built from m_indexed and m_store, so both must stay declared before it.
FolderSearch::FolderSearch(std::string folder, std::optional<IndexedParts> indexed, Clock clock)
    : m_folder(std::move(folder))
    , m_indexed(std::move(indexed))
    , m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
    , m_store(std::make_shared<IndexStore>())
    , m_scanner(std::make_shared<IndexScanner>(m_store, excludedRoots(m_indexed), std::set<std::string>()))
    , m_indexResults(std::make_shared<IndexSearch::ResultCache>())
{
}

FolderSearch::~FolderSearch()
{
    m_scanner->cancel();
}

void FolderSearch::start()
{
    // The thread keeps the search alive until the scan ends, however soon its owner lets go.
    OwnThread::start([self = shared_from_this()] { self->scan(); });
}

void FolderSearch::scan()
{
    const std::int32_t root = m_store->write([&](IndexStore::Storage& s) { return s.addRoot(m_folder, 0); });
    // The callback holds a bare pointer, which is good only while m_watch owns the stream. It is
    // therefore cleared after the scan and before endWatching() gives up that ownership. Calls
    // from outside a walk thread pass -1 instead of a folder number.
    if (m_watch)
        m_scanner->setBeforeReading([watch = m_watch.get()](const std::string& path, int folder) {
            watch->watchBeforeReading(path, BulkDirectoryReader::onWalkThread() ? folder : -1);
        });
    m_scanner->scan({{root, m_folder}}, IndexScanner::threadCount(m_folder));
    m_scanner->setBeforeReading({});
    if (!m_scanner->isCancelled() && m_indexed)
        transferSizes();
    endWatching();
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_finishedAt = m_clock();
    }
    // Comes after the locked block, so that whoever this wakes already finds isFinished() true.
    m_ended.cancel();
}

void FolderSearch::endWatching()
{
    if (!m_watch)
        return;
    // A stopped scan leaves folders unread, which the stream then walks to watch; not for a
    // stream its owner has let go of meanwhile.
    const bool everyFolderRead = !m_scanner->isCancelled();
    // Dropping the scan's own reference first makes lock() succeed only if someone else still owns
    // the stream.
    const std::weak_ptr<FileEventStream> watch = std::exchange(m_watch, nullptr);
    if (const std::shared_ptr<FileEventStream> kept = watch.lock())
        kept->endWatchingAlongReads(everyFolderRead);
}

void FolderSearch::transferSizes()
{
    struct Sized {
        std::string path;
        std::int64_t bytes = 0;
        std::uint32_t files = 0;
    };
    // The sizes are collected under the index's read lock and written under the private store's
    // lock afterwards, so the two locks are never held together. Roots that either store doesn't
    // know are skipped.
    std::vector<Sized> sized = m_indexed->store->read([&](const IndexStore::Storage& s) {
        std::vector<Sized> found;
        for (const IndexedParts::Root& root : m_indexed->roots)
            if (const std::optional<std::int32_t> id = s.lookup(root.path))
                found.push_back({root.path, s.size[*id], s.fileCount[*id]});
        return found;
    });
    m_store->write([&](IndexStore::Storage& s) {
        for (const Sized& part : sized) {
            if (const std::optional<std::int32_t> id = s.lookup(part.path)) {
                s.size[*id] = part.bytes;
                s.fileCount[*id] = part.files;
            }
        }
        // Runs once all sizes are in and under the same write lock, so no reader sees the copied
        // sizes before it.
        s.aggregate();
    });
}

void FolderSearch::cancel()
{
    m_scanner->cancel();
}

std::int64_t FolderSearch::scannedCount() const
{
    return m_scanner->scannedCount();
}

bool FolderSearch::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool FolderSearch::canServe(const std::string& path) const
{
    if (path != m_folder || m_scanner->isCancelled())
        return false;
    std::lock_guard lock(m_mutex);
    // A running scan has no end time and can serve; a finished one can at 59 seconds but no longer
    // at 60.
    return !m_finishedAt || m_clock() - *m_finishedAt < servesFor;
}

IndexSearch::Understood FolderSearch::search(const QString& text, int limit,
                                             const IndexSearch::IsCancelled& isCancelled) const
{
    // The private store is searched whole and without a result cache. Each indexed root limits the
    // main index to its path, carries its depth below the folder, and shares the one cache kept
    // for this search.
    std::vector<IndexSearch::Source> sources {{m_store, std::nullopt, 0, nullptr}};
    if (m_indexed)
        for (const IndexedParts::Root& root : m_indexed->roots)
            sources.push_back({m_indexed->store, root.path, root.depth, m_indexResults});
    return IndexSearch::understand(text, sources, limit, isCancelled);
}

QCoro::Task<IndexSearch::Understood> FolderSearch::search(std::shared_ptr<FolderSearch> scan, QString text, int limit,
                                                          CancelToken token)
{
    // The work owns the scan and the text, so the caller may drop both while it runs.
    auto work = [scan = std::move(scan), text = std::move(text), limit, token] {
        return scan->search(text, limit, [token] { return token.isCancelled(); });
    };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf
