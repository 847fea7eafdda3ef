/*
 * Turns one page of separated text into a grid of titled columns and rows. Without a cursor, load
 * settles the separator and encoding from a sample of the file's start and takes the first
 * non-empty record as the header; with one, it takes all three over. It then pulls raw records
 * from the stream, and fields splits and decodes each through a Parser until the rows, the bytes
 * or the file run out. The stream is verified before the grid is built, and the result carries
 * either a cursor for the next page or the total row count.
 */
#include "Tables/DelimitedLoader.h"

#include "Archives/ArchiveReadError.h"
#include "Previews/PreviewError.h"
#include "Support/FileRead.h"
#include "Support/TextFile.h"
#include "Tables/DelimitedStream.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <map>

namespace vf {

namespace {

// Also the mark of a full sample: one of exactly this size may have been cut inside a character.
constexpr std::int64_t kSampleSize = 65'536;
constexpr qsizetype kBinaryWindow = 8192;
constexpr int kDetectionLines = 20;
constexpr qsizetype kHeaderScalars = 256;
constexpr int kCancelFields = 4096;

// The first `count` Unicode scalars of the text.
QString firstScalars(const QString& text, qsizetype count)
{
    // Counts in UTF-16 units but steps over a surrogate pair as one scalar, so a pair is never
    // split: a letter and an emoji cut to 2 scalars keep 3 units. An unpaired surrogate counts as
    // one.
    qsizetype i = 0;
    for (qsizetype scalars = 0; i < text.size() && scalars < count; ++scalars)
        i += text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
    return i == text.size() ? text : text.first(i);
}

// Windows-1252 gives one UTF-16 unit per byte, so that text is sized once and filled in place. A
// byte without a mapping sends the whole field through the UTF-8 decoder instead, which replaces
// what it cannot read.
QString decodeField(const char* data, qsizetype size, bool isUTF8)
{
    if (isUTF8)
        return QString::fromUtf8(data, size);
    QString text(size, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        const char16_t unit = TextFile::windows1252(byte);
        // Zero stands for no mapping, except for byte 0, which really is U+0000.
        if (unit == 0 && byte != 0)
            return QString::fromUtf8(data, size);
        out[i] = QChar(unit);
    }
    return text;
}

// Splits one record into fields. Records come from DelimitedStream, so a line break outside
// quotes can only be the record's end.
class Parser {
public:
    Parser(const QByteArray& record, char separator, bool isUTF8)
        : m_data(record.constData())
        , m_size(record.size())
        , m_separator(separator)
        , m_isUTF8(isUTF8)
    {}

    bool atEnd() const noexcept { return m_index >= m_size; }
    // After a field: true when a separator led to another field, which may be the empty one
    // after a separator that ends the record.
    bool nextRecord() noexcept
    {
        if (atEnd() || m_data[m_index] != m_separator)
            return false;
        ++m_index;
        return true;
    }

    // Leaves the index on the separator or at the end, where nextRecord looks. Only a quote as the
    // field's first byte opens a quoted part; elsewhere it is plain data.
    QString nextField()
    {
        if (atEnd())
            return {};
        if (m_data[m_index] != '"') {
            const qsizetype start = m_index;
            skipPlain();
            return decodeField(m_data + start, std::min(m_index - start, DelimitedLoader::fieldLimit), m_isUTF8);
        }
        // Collected piece by piece because doubled quotes shrink to one and text after the closing
        // quote still belongs to the field: "a""b"c gives a"bc.
        QByteArray value;
        ++m_index;
        for (;;) {
            const qsizetype start = m_index;
            while (m_index < m_size && m_data[m_index] != '"')
                ++m_index;
            value.append(m_data + start, m_index - start);
            if (m_index >= m_size)
                break;  // never closed: the value runs to the record's end
            ++m_index;
            if (m_index < m_size && m_data[m_index] == '"') {
                value.append('"');
                ++m_index;
                continue;
            }
            const qsizetype rest = m_index;
            skipPlain();
            value.append(m_data + rest, m_index - rest);
            break;
        }
        return decodeField(value.constData(), value.size(), m_isUTF8);
    }

    // Must follow the same quote rules as nextField, or a separator inside quotes past the column
    // limit would be taken for the end of a field. It builds no text.
    void skipField()
    {
        if (atEnd())
            return;
        if (m_data[m_index] != '"') {
            skipPlain();
            return;
        }
        ++m_index;
        for (;;) {
            while (m_index < m_size && m_data[m_index] != '"')
                ++m_index;
            if (m_index >= m_size)
                return;
            ++m_index;
            if (m_index < m_size && m_data[m_index] == '"') {
                ++m_index;
                continue;
            }
            skipPlain();
            return;
        }
    }

private:
    void skipPlain() noexcept
    {
        while (m_index < m_size) {
            const char c = m_data[m_index];
            if (c == m_separator || c == '\r' || c == '\n')
                return;
            ++m_index;
        }
    }

    const char* m_data;
    qsizetype m_size;
    qsizetype m_index = 0;
    char m_separator;
    bool m_isUTF8;
};

// Fields past the column limit are stepped over, not stored, so a row has at most 300 values.
// Cancellation is checked once per 4096 separators, as a single record can be very long.
GridData::Row fields(const QByteArray& record, char separator, bool isUTF8, const CancelToken& token)
{
    GridData::Row row;
    Parser parser(record, separator, isUTF8);
    int separators = 0;
    for (;;) {
        if (row.size() < std::size_t(DelimitedLoader::columnLimit))
            row.push_back(GridValue::text(parser.nextField()));
        else
            parser.skipField();
        if (!parser.nextRecord())
            break;
        if (++separators % kCancelFields == 0)
            token.throwIfCancelled();
        // A separator at the very end still opens an empty last field: "a,b," gives three values.
        if (parser.atEnd()) {
            if (row.size() < std::size_t(DelimitedLoader::columnLimit))
                row.push_back(GridValue::text(QString()));
            break;
        }
    }
    return row;
}

// Takes the first 20 non-empty lines and finds, for each candidate, the count per line that most
// lines share. Separators inside quotes are not counted, and the quote state starts anew on each
// line. With no candidate found, the comma stays.
char detectSeparator(QByteArrayView sample)
{
    std::vector<QByteArrayView> lines;
    for (qsizetype start = 0; start < sample.size() && int(lines.size()) < kDetectionLines;) {
        qsizetype end = sample.indexOf('\n', start);
        if (end < 0)
            end = sample.size();
        if (end > start)
            lines.push_back(sample.sliced(start, end - start));
        start = end + 1;
    }
    char best = ',';
    long long bestScore = 0;
    for (const char candidate : {',', ';', '\t', '|'}) {
        std::map<int, int> linesByCount;
        for (const QByteArrayView line : lines) {
            int count = 0;
            bool quoted = false;
            for (const char c : line) {
                if (c == '"')
                    quoted = !quoted;
                else if (c == candidate && !quoted)
                    ++count;
            }
            if (count > 0)
                ++linesByCount[count];
        }
        int modeCount = 0;
        int modeLines = 0;
        for (const auto& [count, lineCount] : linesByCount) {
            if (lineCount >= modeLines) {  // ascending counts: a tie goes to the larger
                modeCount = count;
                modeLines = lineCount;
            }
        }
        // The number of agreeing lines outweighs the count itself: 2 commas on each of 10 lines
        // score 10002, 5 semicolons on each of 3 lines score 3005. On equal scores the earlier
        // candidate wins.
        const long long score = 1000LL * modeLines + modeCount;
        if (score > bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    return best;
}

// Bytes at the end that start a multi-byte character whose last bytes were cut off.
qsizetype cutCharacterLength(QByteArrayView bytes) noexcept
{
    // Walks back over continuation bytes to the lead byte, at most 3 back. E2 82 at the end gives
    // 2, since E2 announces 3 bytes; the full E2 82 AC gives 0, as does an ASCII byte or an
    // invalid lead.
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3
                               : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
        return length > back ? back : 0;
    }
    return 0;
}

// Whether the sample's whole lines are UTF-8. A sample that filled its chunk may end inside a
// character, or, without any LF (CR-only line ends, one long header), end in mid-line: neither
// may turn a UTF-8 file into Windows-1252.
bool sampleIsUTF8(QByteArrayView sample)
{
    QByteArrayView lines = sample;
    if (const qsizetype lf = sample.lastIndexOf('\n'); lf >= 0)
        lines = sample.first(lf);
    else if (const qsizetype cr = sample.lastIndexOf('\r'); cr >= 0)
        lines = sample.first(cr);
    else if (sample.size() == kSampleSize)
        lines = sample.first(sample.size() - cutCharacterLength(sample));
    return isValidUTF8(std::string_view(lines.data(), std::size_t(lines.size())));
}

// The grid is as wide as its widest row, not just the header: 3 names and a row of 5 values add
// "Column 4" and "Column 5". A name that is blank after trimming gets its number in the same way.
GridData makeGrid(const QStringList& header, std::vector<GridData::Row> rows)
{
    std::size_t count = std::size_t(header.size());
    for (const auto& row : rows)
        count = std::max(count, row.size());
    count = std::min(count, std::size_t(DelimitedLoader::columnLimit));
    std::vector<GridColumn> columns;
    columns.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        QString title = i < std::size_t(header.size()) ? firstScalars(header[qsizetype(i)], kHeaderScalars).trimmed()
                                                       : QString();
        if (title.isEmpty())
            title = QCoreApplication::translate("DelimitedLoader", "Column %1").arg(i + 1);
        columns.push_back(GridColumn{title, false, GridData::kFallbackWidth});
    }
    GridData data(std::move(columns), std::move(rows));
    data.detectNumericColumns(GridData::kNumericSample);
    data.measureColumns();
    return data;
}

// Goes through fields, so the column limit holds for the header too; names are cut here because
// each cursor carries them along.
QStringList headerOf(const QByteArray& record, char separator, bool isUTF8, const CancelToken& token)
{
    QStringList names;
    for (const GridValue& value : fields(record, separator, isUTF8, token))
        names << firstScalars(value.textValue(), kHeaderScalars);
    return names;
}

} // namespace

namespace DelimitedLoader {

DelimitedTable load(const URL& url, std::optional<char> separator, const std::optional<DelimitedCursor>& cursor,
                    const CancelToken& token)
{
    token.throwIfCancelled();
    DelimitedStream stream(url, cursor, token);
    token.throwIfCancelled();
    // Read from the file's start on later pages as well, so the checks for an empty file and for
    // NUL bytes run on each page.
    const QByteArray sample = FileRead::chunk(stream.descriptor(), kSampleSize).value_or(QByteArray());
    if (sample.isEmpty())
        throw PreviewError::empty();
    if (QByteArrayView(sample).first(std::min(sample.size(), kBinaryWindow)).contains('\0'))
        throw PreviewError::unsupported();

    DelimitedCursor page;
    // With a cursor the header is already known, so the first record read is data.
    bool hasHeader = cursor.has_value();
    if (cursor) {
        page = *cursor;
    } else {
        page.separator = separator ? *separator : detectSeparator(sample);
        page.isUTF8 = sampleIsUTF8(sample);
        // A UTF-8 byte order mark is stepped over, or it would become part of the first column's
        // name.
        page.offset = sample.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    }
    page.stamp = stream.stamp();
    // Needed even for offset 0, because reading the sample has moved the descriptor.
    stream.seek(page.offset);

    const auto fileSize = std::uint64_t(std::max<std::int64_t>(stream.stamp().size, 0));
    std::uint64_t pageStart = stream.position();
    std::optional<std::uint64_t> nextAt;
    std::vector<GridData::Row> rows;
    for (;;) {
        token.throwIfCancelled();
        // Checked before reading, so that long stretches of blank lines also end a page. At the
        // file's end the loop goes on instead, to let the stream report the end and the total
        // become known.
        if (stream.position() - pageStart >= std::uint64_t(pageByteLimit) && stream.position() < fileSize) {
            if (!hasHeader)
                throw ArchiveReadError(ArchiveReadError::Code::limit);
            nextAt = stream.position();
            break;
        }
        const std::uint64_t before = stream.position();
        const std::optional<QByteArray> record = stream.record(page.separator);
        if (!record)
            break;
        // Blank lines make no row and are not counted in rowOffset or totalRows.
        if (record->isEmpty())
            continue;
        if (!hasHeader) {
            page.header = headerOf(*record, page.separator, page.isUTF8, token);
            hasHeader = true;
            // The byte limit counts from after the header, so a long header takes nothing from the
            // first page's rows.
            pageStart = stream.position();
            continue;
        }
        // The record just read does not fit, so the next page starts again at its first byte.
        // Reading it first shows that there is more: a file of exactly 2000 rows gets no next
        // page. The first row is kept whatever its size, so a page that meets a row always moves
        // forward.
        if (rows.size() >= std::size_t(rowLimit)
            || (!rows.empty() && stream.position() - pageStart > std::uint64_t(pageByteLimit))) {
            nextAt = before;
            break;
        }
        rows.push_back(fields(*record, page.separator, page.isUTF8, token));
        token.throwIfCancelled();
    }
    // Comes after the last read, so that rows from a file changed in the meantime are never
    // returned.
    stream.verify();
    if (!hasHeader)
        throw PreviewError::empty();

    // Taken before the rows are moved into the grid.
    const std::int64_t rowsRead = std::int64_t(rows.size());
    DelimitedTable table{makeGrid(page.header, std::move(rows)), std::nullopt, std::nullopt};
    if (nextAt) {
        // Header, separator, encoding and stamp pass on unchanged; only the position moves. With
        // 4500 rows the pages start at rows 0, 2000 and 4000, and the last one gives 4000 + 500 as
        // the total.
        DelimitedCursor next = page;
        next.offset = *nextAt;
        next.rowOffset = page.rowOffset + rowsRead;
        table.next = std::move(next);
    } else {
        table.totalRows = page.rowOffset + rowsRead;
    }
    return table;
}

} // namespace DelimitedLoader

} // namespace vf
