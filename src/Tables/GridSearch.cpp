/*
 * Finds the cells of a grid page that contain a query and steps through them in the table. find
 * starts a coroutine that works on its own copies of page and order, has the matching done on the
 * finder's queue, then stores the result and lets findNext select the first match. A revision
 * counter, raised by find, cancel and close, marks results and callbacks that have become stale.
 * m_task is set exactly while a search is pending, and findNext does nothing during that time.
 */
#include "Tables/GridSearch.h"

#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Support/TextFolding.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>

#include <coroutine>

namespace vf {

namespace {

// Resumes the coroutine from the event loop of its thread, after the current step.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const
    {
        ResumeContext::current().post([waiter] { waiter.resume(); });
    }
    void await_resume() const noexcept {}
};

} // namespace

GridFinder::GridFinder()
    : m_queue(std::make_shared<SerialQueue>("vf-grid-finder"))
{}

GridMatches GridFinder::matches(const GridData& page, const std::vector<int>& order, const QString& query,
                                const CancelToken& cancel)
{
    cancel.throwIfCancelled();
    GridMatches found;
    if (query.isEmpty() || query.toUtf8().size() > kMaximumQueryBytes || order.empty())
        return found;
    // Both sides are folded the same way; the query needs it only once.
    const QString needle = TextFolding::fold(query);
    const int columns = int(page.columns.size());
    for (std::size_t position = 0; position < order.size(); ++position) {
        const int row = order[position];
        if (row < 0 || std::size_t(row) >= page.rows.size())
            continue;
        const int cells = std::min(columns, int(page.rows[std::size_t(row)].size()));
        for (int column = 0; column < cells; ++column) {
            cancel.throwIfCancelled();
            const QString text = GridData::displayText(page.rows[std::size_t(row)][std::size_t(column)]);
            if (!TextFolding::fold(text).contains(needle))
                continue;
            // The flag is set only on finding one match more than the list may hold, so exactly
            // 10,000 matches are not reported as truncated.
            if (found.cells.size() == kMaximumMatches) {
                found.truncated = true;
                return found;
            }
            // Stores the display position, not the row index, so a match is meaningful only for
            // the order searched.
            found.cells.push_back({int(position), column});
        }
    }
    return found;
}

QCoro::Task<GridMatches> GridFinder::run(GridData page, std::vector<int> order, QString query,
                                         CancelToken cancel) const
{
    // The queue lives while this task does, even past the search that made it; the frame ends on
    // the caller's thread, so the queue is never joined from its own.
    const std::shared_ptr<SerialQueue> queue = m_queue;
    // The closure owns the data it reads on the other thread.
    auto work = [page = std::move(page), order = std::move(order), query = std::move(query), cancel] {
        return matches(page, order, query, cancel);
    };
    co_return co_await queue->run(std::move(work));
}

GridSearch::GridSearch(GridSearchTable& table, Status status)
    : m_table(table)
    , m_status(std::move(status))
{
    // The copied finder shares its queue with m_finder, so successive searches of this grid still
    // run on the same one.
    m_read = [finder = m_finder](GridData page, std::vector<int> order, QString query, CancelToken cancel) {
        return finder.run(std::move(page), std::move(order), std::move(query), std::move(cancel));
    };
}

GridSearch::GridSearch(GridSearchTable& table, Status status, Read read)
    : m_table(table)
    , m_status(std::move(status))
    , m_read(std::move(read))
{}

GridSearch::~GridSearch() { dropTask(); }

void GridSearch::dropTask()
{
    if (m_task)
        m_task->cancel();
    m_task.reset();
}

void GridSearch::find(const QString& query, const GridData& page, const std::vector<int>& order)
{
    if (m_closed)
        return;
    // From here on a result of an earlier search no longer matches and is dropped.
    const long long revision = ++m_revision;
    m_query = query;
    m_matches = {};
    m_current = -1;
    std::optional<CancelSource> previous = std::move(m_task);
    // Moving from an optional leaves it engaged, so without this reset an empty query would still
    // look like a running search.
    m_task.reset();
    if (!query.isEmpty()) {
        m_task.emplace();
        spawn(search(page, order, query, revision, m_task->token()), "grid search");
    }
    // The old search is cancelled only after the new state is complete. Should a callback start
    // another find or close the search meanwhile, the revision differs and the status is left
    // alone.
    if (previous)
        previous->cancel();
    if (m_revision == revision && m_status)
        m_status(std::nullopt);
}

QCoro::Task<void> GridSearch::search(GridData page, std::vector<int> order, QString query, long long revision,
                                     CancelToken cancel)
{
    // Only a weak hold: a grid that goes away is not kept by its running search.
    const QPointer<GridSearch> self(this);
    // Copied into the frame because the object may be gone by the time the coroutine resumes.
    const Read read = m_read;
    // Begin after the step that started the search, as a newly started task would.
    co_await NextTurn {};
    if (cancel.isCancelled())
        co_return;
    GridMatches found;
    bool failed = false;
    try {
        found = co_await read(std::move(page), std::move(order), std::move(query), cancel);
    } catch (const Cancelled&) {
        co_return;
    } catch (...) {
        // Any failure other than cancellation ends as an empty result, shown as "No Matches".
        failed = true;
    }
    // The weak pointer must be tested before the revision is read through it.
    if (cancel.isCancelled() || !self || self->m_revision != revision)
        co_return;
    // Has to come before findNext, which returns at once while a task is set.
    self->m_task.reset();
    self->m_matches = failed ? GridMatches {} : std::move(found);
    self->findNext(false);
}

void GridSearch::findNext(bool backwards)
{
    if (m_closed || m_task || m_query.isEmpty())
        return;
    if (m_matches.cells.empty()) {
        if (m_status)
            m_status(QCoreApplication::translate("GridSearch", "No Matches"));
        return;
    }
    const int n = int(m_matches.cells.size());
    if (m_current == -1)
        m_current = backwards ? n - 1 : 0;
    else
        m_current = backwards ? (m_current + n - 1) % n : (m_current + 1) % n;
    // A copy, since the calls into the table below may lead to the list being replaced.
    const GridMatch match = m_matches.cells[std::size_t(m_current)];
    // The table may have fewer cells now than when it was searched. The current index has already
    // moved, so the next call goes on to another match.
    if (match.row >= m_table.numberOfRows() || match.column >= m_table.numberOfColumns())
        return;
    const long long revision = m_revision;
    m_table.select(match.row, match.column, false);
    // Selecting or scrolling may re-enter this object; once a newer find, cancel or close has run,
    // this step must neither scroll nor overwrite the status.
    if (m_revision != revision)
        return;
    m_table.scrollRowToVisible(match.row);
    m_table.scrollColumnToVisible(match.column);
    if (m_revision != revision)
        return;
    QString total = QLocale().toString(qlonglong(n));
    if (m_matches.truncated)
        total += u'+';
    //: Find in a table page: current matching cell and total matching cells; total may end in + when capped
    const QString text = QCoreApplication::translate("GridSearch", "Cell %1 of %2").arg(m_current + 1).arg(total);
    if (m_status)
        m_status(text);
}

void GridSearch::close()
{
    m_closed = true;
    ++m_revision;
    dropTask();
}

// Unlike close, this leaves the object usable: a later find starts a new search, and findNext can
// step through matches already held.
void GridSearch::cancel()
{
    ++m_revision;
    dropTask();
}

} // namespace vf
