#pragma once

#include "Archives/SQLiteQueries.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Tables/GridData.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class FileReadSource;

// One page of a table, ready for the grid.
struct SQLiteRows {
    GridData data;
    // Why the page is incomplete; none when it is whole.
    std::optional<QString> error;
    bool hasMore = false;
};

// The first view of a database: its tables and views and the first page of the first one.
struct SQLiteSnapshot {
    // Later page reads reuse it, so a file swapped after opening is refused rather than read.
    std::shared_ptr<FileReadSource> source;
    std::vector<SQLiteTable> tables;
    SQLiteRows rows;
};

// The preview's side of databases. Nothing here opens a database: every read is one exchange
// with the confined table worker. The reads leave the caller's thread for their blocking and
// measuring parts and resume on it.
namespace SQLiteReader {

inline constexpr std::size_t rowLimit = SQLiteQueries::rowLimit;
inline constexpr std::size_t tableLimit = SQLiteQueries::tableLimit;
inline constexpr std::size_t columnLimit = SQLiteQueries::columnLimit;
inline constexpr std::int64_t pageByteLimit = SQLiteQueries::pageByteLimit;

// The first 16 bytes are "SQLite format 3" and a zero byte. Blocking; throws when the start
// of the file cannot be read.
bool isSQLite(const URL& url);

// The reads throw PreviewError for what the user is told, and pass cancellation and the
// errors of the file and of the worker's route on unchanged.
QCoro::Task<std::vector<SQLiteTable>> tables(URL url, CancelToken token = {});
// Unsupported for a file that is not a database, without starting the worker.
QCoro::Task<SQLiteSnapshot> snapshot(URL url, CancelToken token = {});
QCoro::Task<SQLiteRows> rows(std::shared_ptr<FileReadSource> source, QString table, std::int64_t offset = 0,
                             CancelToken token = {});
QCoro::Task<SQLiteRows> rows(URL url, QString table, std::int64_t offset = 0, CancelToken token = {});

} // namespace SQLiteReader

} // namespace vf
