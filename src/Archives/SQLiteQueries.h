#pragma once

#include "ArchiveClient/ArchiveService.h"
#include "Platform/Cancel.h"
#include "Platform/Error.h"
#include "Prefs/GridValue.h"
#include "WorkerFormats/TableFormats.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vf {

class FileReadSource;
class WorkAllowance;

struct SQLiteTable {
    QString name;
    bool isView = false;
    std::optional<std::int64_t> rowCount;   // none when the worker did not count
    friend bool operator==(const SQLiteTable&, const SQLiteTable&) = default;
};

struct SQLiteColumn {
    QString name;
    bool isNumeric = true;   // no cell of the page is text or a blob
    friend bool operator==(const SQLiteColumn&, const SQLiteColumn&) = default;
};

struct SQLitePage {
    struct Limit {
        friend bool operator==(const Limit&, const Limit&) = default;
    };
    struct Interrupted {
        friend bool operator==(const Interrupted&, const Interrupted&) = default;
    };
    using Warning = std::variant<QString, Limit, Interrupted>;   // the database's message, or a cut

    std::vector<SQLiteColumn> columns;
    std::vector<std::vector<GridValue>> rows;
    bool hasMore = false;
    std::optional<Warning> warning;
};

// The program's client of the confined table worker: the tables of a SQLite file and pages of
// their rows. The program never opens the database itself.
namespace SQLiteQueries {

using Mode = TableFormats::Mode;

class Failure final : public Error {
public:
    enum class Code { unreadable, limit };
    explicit Failure(Code code) : m_code(code) {}
    Code code() const noexcept { return m_code; }
    QString message() const override;

private:
    Code m_code;
};

struct Reply {
    std::vector<SQLiteTable> tables;   // empty in rows mode
    std::optional<SQLitePage> page;    // none in tables mode
};

inline constexpr std::size_t rowLimit = TableFormats::rowLimit;
inline constexpr std::size_t columnLimit = TableFormats::columnLimit;
inline constexpr std::size_t tableLimit = TableFormats::tableLimit;
inline constexpr std::int64_t pageByteLimit = TableFormats::pageByteLimit;
inline constexpr std::int64_t valueByteLimit = TableFormats::valueByteLimit;
inline constexpr std::int64_t outputLimit = TableFormats::outputLimit;
inline constexpr std::size_t nameByteLimit = TableFormats::nameByteLimit;
inline constexpr std::chrono::seconds timeout{10};

// At most two table-worker reads at once in the whole program.
WorkAllowance& reads();

// Validates the question (unreadable without starting the worker), asks the worker and decodes
// its answer. Throws Failure, vf::Cancelled, or the errors of the file and the route.
QCoro::Task<Reply> read(std::shared_ptr<FileReadSource> source, Mode mode, std::string table = {},
                        std::int64_t offset = 0, ArchiveService::Limits limits = {}, CancelToken token = {});
Reply decode(std::string_view answer, Mode mode, const CancelToken& token = {});

} // namespace SQLiteQueries

} // namespace vf
