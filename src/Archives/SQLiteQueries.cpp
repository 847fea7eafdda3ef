/*
 * Turns a question about a SQLite file into a request for a worker and turns the worker's bytes
 * back into tables and pages. The question is checked first, the exchange then runs under a shared
 * allowance, and a successful answer goes to the decoder. Decoding walks one cursor over the
 * answer from front to back, so fields must be read in exactly the order they were written. A
 * count, length or tag out of range ends the whole decode with an exception, so no partial reply
 * is returned.
 */
#include "Archives/SQLiteQueries.h"

#include "Archives/WorkerExchange.h"
#include "Files/FileReadSource.h"
#include "Support/WorkAllowance.h"

#include <QCoreApplication>
#include <QSet>

#include <cstring>

namespace vf::SQLiteQueries {

namespace {

using Code = Failure::Code;

[[noreturn]] void unreadable() { throw Failure(Code::unreadable); }

// Bounds-checked big-endian reading of an answer.
struct Reader {
    std::string_view data;
    std::size_t at = 0;

    std::uint64_t number(int width)
    {
        // The subtraction cannot wrap: decode starts the cursor at 5 only after checking for 5
        // bytes, and it moves only past bytes already checked.
        if (data.size() - at < std::size_t(width))
            unreadable();
        std::uint64_t value = 0;
        // The bytes 01 02 give 1 * 256 + 2 = 258. Without the unsigned cast a byte such as 0xFF
        // could be sign-extended where char is signed, and would set every higher bit.
        for (int i = 0; i < width; ++i)
            value = value << 8 | static_cast<unsigned char>(data[at++]);
        return value;
    }
    std::string_view bytes(std::uint64_t count)
    {
        // Compared while count still has its full 64 bits, so the narrowing below cannot cut a
        // huge length down to a small one.
        if (data.size() - at < count)
            unreadable();
        const std::string_view taken = data.substr(at, std::size_t(count));
        at += std::size_t(count);
        return taken;
    }
    QString text(std::uint64_t limit)
    {
        const std::uint64_t length = number(4);
        if (length > limit)
            unreadable();
        const std::string_view taken = bytes(length);
        return QString::fromUtf8(taken.data(), qsizetype(taken.size()));   // invalid bytes replaced
    }
};

std::vector<SQLiteTable> tableList(Reader& in, const CancelToken& token)
{
    const std::uint64_t count = in.number(2);
    if (count > tableLimit)
        unreadable();
    std::vector<SQLiteTable> tables;
    QSet<QByteArray> seen;
    for (std::uint64_t i = 0; i < count; ++i) {
        token.throwIfCancelled();
        const std::uint64_t length = in.number(4);
        if (length == 0 || length > nameByteLimit)
            unreadable();
        const std::string_view name = in.bytes(length);
        const QByteArray key(name.data(), qsizetype(name.size()));
        // Duplicates are compared as raw bytes, before the UTF-8 conversion replaces invalid ones.
        if (name.find('\0') != std::string_view::npos || seen.contains(key))
            unreadable();
        seen.insert(key);
        const std::uint64_t flag = in.number(1);
        // Eight 0xFF bytes become -1, which stands for no count; anything lower is refused.
        const auto rows = std::int64_t(in.number(8));
        if (flag > 1 || rows < -1)
            unreadable();
        tables.push_back({QString::fromUtf8(key), flag == 1, rows == -1 ? std::nullopt : std::optional(rows)});
    }
    return tables;
}

SQLitePage page(Reader& in, const CancelToken& token)
{
    SQLitePage page;
    const std::uint64_t columns = in.number(2);
    if (columns > columnLimit)
        unreadable();
    // Columns start as numeric and lose that only at a text or blob cell, so a column of nulls, or
    // a page without rows, keeps it.
    for (std::uint64_t c = 0; c < columns; ++c)
        page.columns.push_back({in.text(nameByteLimit), true});
    // One budget for the text of the whole page, not for each cell; nulls and blob sizes don't
    // draw on it.
    std::int64_t budget = pageByteLimit;
    for (;;) {
        token.throwIfCancelled();
        const std::uint64_t mark = in.number(1);
        if (mark == 0)
            break;
        // Mark 1 announces another row and 0 ends them. A row without columns is refused, as is
        // one past rowLimit, before its cells are read.
        if (mark != 1 || columns == 0 || page.rows.size() == rowLimit)
            unreadable();
        std::vector<GridValue> row;
        for (std::uint64_t c = 0; c < columns; ++c) {
            switch (in.number(1)) {
            case 0:
                row.push_back(GridValue::null());
                break;
            case 1:
            case 2: {
                // Looks back at the tag just consumed, so it must come before the length is read
                // and the cursor moves on. Tags 1 and 2 both carry characters, but only 2 makes
                // the column non-numeric.
                const bool text = in.data[in.at - 1] == 2;
                const std::uint64_t length = in.number(4);
                if (std::int64_t(length) > budget)
                    unreadable();
                const std::string_view bytes = in.bytes(length);
                const QString value = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
                // Charged by the converted size, which can exceed the length checked above: a lone
                // invalid byte becomes U+FFFD, 3 bytes in UTF-8. Hence the second check of the
                // budget.
                budget -= value.toUtf8().size();
                if (budget < 0)
                    unreadable();
                row.push_back(GridValue::text(value));
                if (text)
                    page.columns[c].isNumeric = false;
                break;
            }
            case 3: {
                const std::uint64_t size = in.number(8);
                // A size of 2^63 or more turns negative as a signed number and passes the first
                // test; the unsigned comparison catches it.
                if (std::int64_t(size) > valueByteLimit || size > std::uint64_t(valueByteLimit))
                    unreadable();
                // Only the blob's size is in the answer, so no content follows to be skipped.
                row.push_back(GridValue::blob(qint64(size)));
                page.columns[c].isNumeric = false;
                break;
            }
            default:
                unreadable();
            }
        }
        page.rows.push_back(std::move(row));
    }
    const std::uint64_t more = in.number(1);
    const std::uint64_t status = in.number(1);
    const QString message = in.text(nameByteLimit);
    // A message may accompany status 3 only. Status 0 leaves the warning unset, while status 3
    // sets one even when its message is empty.
    if (more > 1 || status > 3 || (status != 3 && !message.isEmpty()))
        unreadable();
    page.hasMore = more == 1;
    if (status == 1)
        page.warning = SQLitePage::Limit {};
    else if (status == 2)
        page.warning = SQLitePage::Interrupted {};
    else if (status == 3)
        page.warning = message;
    return page;
}

bool valid(Mode mode, const std::string& table, std::int64_t offset)
{
    // The sign is tested first because the cast would turn -1 into 2^64 - 1, a huge but
    // valid-looking offset.
    return offset >= 0 && TableFormats::encodeRequest({mode, table, std::uint64_t(offset)}).has_value();
}

} // namespace

QString Failure::message() const
{
    return m_code == Code::limit
        ? QCoreApplication::translate("SQLiteQueries", "The database is too large or too slow to preview.")
        : QCoreApplication::translate("SQLiteQueries", "The database couldn’t be read.");
}

WorkAllowance& reads()
{
    // Created at the first call and shared by every caller, which is what makes the limit hold
    // across the program.
    static WorkAllowance allowance(2);
    return allowance;
}

QCoro::Task<Reply> read(std::shared_ptr<FileReadSource> source, Mode mode, std::string table, std::int64_t offset,
                        ArchiveService::Limits limits, CancelToken token)
{
    token.throwIfCancelled();
    if (!valid(mode, table, offset))
        unreadable();
    // Dereferenced without a check because valid() just got a value from the same arguments.
    std::string request = *TableFormats::encodeRequest({mode, table, std::uint64_t(offset)});
    // Owns everything it needs, since it may run after a wait for a turn.
    auto work = [source = std::move(source), request = std::move(request), limits = std::move(limits), token] {
        return exchangeWithWorker(source, request, timeout, outputLimit, ArchiveService::Worker::table, limits, token);
    };
    std::optional<std::pair<std::string, ArchiveService::Status>> answer = co_await reads().run(token, std::move(work));
    // An empty result means the work gave no answer, which callers see as a cancellation and not
    // as a Failure.
    if (!answer)
        throw Cancelled();
    if (answer->second == ArchiveService::Status::success) {
        token.throwIfCancelled();
        co_return decode(answer->first, mode, token);
    }
    // Every status other than success and limit is reported as unreadable.
    throw Failure(answer->second == ArchiveService::Status::limit ? Code::limit : Code::unreadable);
}

Reply decode(std::string_view answer, Mode mode, const CancelToken& token)
{
    if (std::int64_t(answer.size()) > outputLimit)
        throw Failure(Code::limit);
    // The length test must stay first: the comparison reads 4 bytes and the mode check reads the
    // fifth. An answer to a different mode than the one asked is refused.
    if (answer.size() < 5 || std::memcmp(answer.data(), TableFormats::answerMagic, 4) != 0
        || static_cast<unsigned char>(answer[4]) != static_cast<unsigned char>(mode))
        unreadable();
    Reader in {answer, 5};
    Reply reply;
    // A mode that is neither rows nor tables gets both parts, with the tables first in the answer.
    if (mode != Mode::rows)
        reply.tables = tableList(in, token);
    if (mode != Mode::tables)
        reply.page = page(in, token);
    // Leftover bytes mean the answer doesn't have the expected layout, so it is refused even
    // though every field was readable.
    if (in.at != answer.size())
        unreadable();
    return reply;
}

} // namespace vf::SQLiteQueries
