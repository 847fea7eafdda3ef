/*
 * Reads tables from SQLite files by way of the table worker and shapes its replies for the grid.
 * Opening the file runs on a thread of its own, ask() makes the exchange with the worker and
 * rewords its failures, and materializedOnPool() builds and measures the grid on the CPU pool.
 * snapshot() passes on the source it opened, so that later calls to rows() can use the same one.
 * The coroutines take their arguments by value, because a caller's references could be gone by the
 * time they resume.
 */
#include "Tables/SQLiteReader.h"

#include "Files/FileReadSource.h"
#include "Platform/CpuPool.h"
#include "Platform/RunElsewhere.h"
#include "Previews/PreviewError.h"
#include "Support/OwnThread.h"
#include "Support/TextFile.h"

#include <QCoreApplication>

#include <functional>

namespace vf::SQLiteReader {

namespace {

using Mode = SQLiteQueries::Mode;

// The context must stay the same as in the direct translate() calls below, which exist to pass a
// note to translators as well.
QString tr(const char* text)
{
    return QCoreApplication::translate("SQLiteReader", text);
}

QString tooLarge()
{
    return tr("This selection is too large to preview or copy here.");
}

// Blocking steps go to a thread of their own, so a hanging disk holds nothing else up.
template<class F>
auto onOwnThread(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    auto dispatch = [](std::function<void()> job) { OwnThread::start(std::move(job)); };
    return runElsewhere(std::move(dispatch), std::move(work));
}

// Pinned without resolving the parent again: the preview was asked for this very path.
std::shared_ptr<FileReadSource> readSource(const URL& url)
{
    return std::make_shared<FileReadSource>(url, false);
}

// Carries both results of one blocking job back to snapshot(), so the header check stays off the
// caller's thread too.
struct Opened {
    std::shared_ptr<FileReadSource> source;
    bool isDatabase = false;
};

// The worker's refusals as the user is told them; other errors pass on as they are.
QCoro::Task<SQLiteQueries::Reply> ask(std::shared_ptr<FileReadSource> source, Mode mode, QString table,
                                      std::int64_t offset, CancelToken token)
{
    // The worker's own caps; named before the await (a braced temporary there is miscompiled).
    const ArchiveService::Limits limits;
    std::string name = table.toStdString();
    try {
        // The await has to be inside the try: a failure surfaces when the task is awaited, so
        // handing the task on unawaited would bypass the handler.
        co_return co_await SQLiteQueries::read(std::move(source), mode, std::move(name), offset, limits, token);
    } catch (const SQLiteQueries::Failure& failure) {
        // Only the limit code has its own message; every other worker failure is reported as an
        // encrypted or damaged database.
        if (failure.code() == SQLiteQueries::Failure::Code::limit)
            throw PreviewError::message(tooLarge(), QStringLiteral("exclamationmark.triangle"));
        throw PreviewError::message(tr("This database is encrypted or damaged."), QStringLiteral("lock"));
    }
}

std::optional<QString> pageError(const SQLitePage& page)
{
    if (!page.warning)
        return std::nullopt;
    // The kind of warning picks the message. The last case takes the string directly, so a new
    // alternative in the variant needs its own test before it, or std::get throws.
    if (std::holds_alternative<SQLitePage::Limit>(*page.warning))
        return tooLarge();
    if (std::holds_alternative<SQLitePage::Interrupted>(*page.warning))
        return tr("Reading this took too long; showing what was read in time.");
    const QString& message = std::get<QString>(*page.warning);
    // Without rows the table counts as unreadable; with some, the message says that reading
    // stopped early and the rows are still shown.
    if (page.rows.empty())
        return QCoreApplication::translate("SQLiteReader", "This table couldn’t be read (%1).",
                                           "Placeholder: SQLite's error message")
            .arg(message);
    return QCoreApplication::translate("SQLiteReader", "Reading stopped early (%1).", "Placeholder: SQLite's error message")
        .arg(message);
}

// The worker says which columns hold numbers; only the widths are left to measure.
SQLiteRows materialized(SQLitePage page)
{
    std::vector<GridColumn> columns;
    columns.reserve(page.columns.size());
    for (const SQLiteColumn& column : page.columns)
        columns.push_back(GridColumn {column.name, column.isNumeric, 80});
    SQLiteRows rows;
    // Must come before the rows are moved out below, because pageError() looks at whether the page
    // has any.
    rows.error = pageError(page);
    rows.hasMore = page.hasMore;
    rows.data = GridData(std::move(columns), std::move(page.rows));
    rows.data.measureColumns();
    return rows;
}

QCoro::Task<SQLiteRows> materializedOnPool(SQLitePage page)
{
    auto dispatch = [](std::function<void()> job) { startOnPool(cpuPool(), std::move(job)); };
    // The closure's captures are const, so a page held by value would be copied rather than moved.
    // The shared pointer gives access to the page itself, which is emptied by the call, so the
    // work can run only once.
    auto work = [page = std::make_shared<SQLitePage>(std::move(page))] { return materialized(std::move(*page)); };
    co_return co_await runElsewhere(std::move(dispatch), std::move(work));
}

} // namespace

bool isSQLite(const URL& url)
{
    static const QByteArray header("SQLite format 3\0", 16);
    // The length is given because the constructor would otherwise stop at the zero byte, leaving
    // 15 bytes. A file shorter than 16 bytes cannot match.
    return TextFile::readPrefix(url, header.size()).bytes == header;
}

// Unlike snapshot(), this does not check the header first; a file of another kind goes to the
// worker.
QCoro::Task<std::vector<SQLiteTable>> tables(URL url, CancelToken token)
{
    auto open = [url] { return readSource(url); };
    std::shared_ptr<FileReadSource> source = co_await onOwnThread(std::move(open));
    SQLiteQueries::Reply reply = co_await ask(std::move(source), Mode::tables, QString(), 0, token);
    co_return std::move(reply.tables);
}

QCoro::Task<SQLiteSnapshot> snapshot(URL url, CancelToken token)
{
    auto open = [url] { return Opened {readSource(url), isSQLite(url)}; };
    Opened opened = co_await onOwnThread(std::move(open));
    if (!opened.isDatabase)
        throw PreviewError::unsupported();
    // The source is copied here, not moved, because the snapshot returned below still needs it.
    SQLiteQueries::Reply reply = co_await ask(opened.source, Mode::snapshot, QString(), 0, token);
    // Tested before the page, so an empty database gets its own message rather than the general
    // refusal.
    if (reply.tables.empty())
        throw PreviewError::message(tr("This database has no tables."), QStringLiteral("cylinder"));
    if (!reply.page)
        throw PreviewError::unsupported();
    SQLiteRows rows = co_await materializedOnPool(std::move(*reply.page));
    co_return SQLiteSnapshot {std::move(opened.source), std::move(reply.tables), std::move(rows)};
}

QCoro::Task<SQLiteRows> rows(std::shared_ptr<FileReadSource> source, QString table, std::int64_t offset,
                             CancelToken token)
{
    SQLiteQueries::Reply reply = co_await ask(std::move(source), Mode::rows, std::move(table), offset, token);
    if (!reply.page)
        throw PreviewError::unsupported();
    co_return co_await materializedOnPool(std::move(*reply.page));
}

// Opens the path afresh on each call, so it reads whatever file is there now. The overload above
// stays with the source it is given.
QCoro::Task<SQLiteRows> rows(URL url, QString table, std::int64_t offset, CancelToken token)
{
    auto open = [url] { return readSource(url); };
    std::shared_ptr<FileReadSource> source = co_await onOwnThread(std::move(open));
    co_return co_await rows(std::move(source), std::move(table), offset, std::move(token));
}

} // namespace vf::SQLiteReader
