/*
 * Turns the XML events of a spreadsheet's content into sheet names or one grid page, without
 * building a document tree. receive() hands start tags to start() before they are pushed on
 * m_stack, and end tags to end() before they are popped; the stored depths of the open table, row
 * and cell rely on that order. A cell gathers text until its end tag, finishCell() puts it into
 * the current row, and finishRow() copies that row into the page or merely counts it. When end()
 * returns false the parse stops early, and page() builds the grid from the stored rows.
 */
#include "Tables/ODSSheet.h"

#include "Previews/PreviewError.h"
#include "Support/DisplayText.h"
#include "Support/UTF8Length.h"

#include <algorithm>

namespace vf {

namespace {

const QString officeNS = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString tableNS = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString textNS = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");

// Elements are matched by namespace URI, so a file may bind whatever prefixes it likes.
bool is(const WorkbookXML::Name& name, const QString& ns, QStringView local)
{
    return name.local == local && name.namespaceName == ns;
}

[[noreturn]] void refuse()
{
    throw PreviewError::unsupported();
}

// A, …, Z, AA, AB, …: index 255 is IV.
QString columnLetters(int index)
{
    // There is no zero digit in this numbering, hence the n - 1 in both places. Index 27 gives n =
    // 28: 27 % 26 = 1 prepends B, n becomes 27 / 26 = 1, which prepends A, and the result is AB.
    QString letters;
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

} // namespace

QStringList ODSSheet::names(const QByteArray& data, const CancelToken& token)
{
    // With no sheet selected m_tableDepth is never set, so rows and cells are passed over and
    // end() never stops the parse: the document is read to its end.
    ODSSheet reader(std::nullopt, 0);
    WorkbookXML::read(data, [&reader](const WorkbookXML::Event& event) { return reader.receive(event); }, token);
    return reader.m_names;
}

WorkbookPage ODSSheet::read(const QByteArray& data, int sheet, int offset, const CancelToken& token)
{
    if (sheet < 0 || offset < 0 || offset > offsetLimit)
        refuse();
    ODSSheet reader(sheet, offset);
    WorkbookXML::read(data, [&reader](const WorkbookXML::Event& event) { return reader.receive(event); }, token);
    // The last sheet seen lies before the requested one, so there is no such sheet. A sheet that
    // exists but has no nonempty row at this offset gives a page without rows instead.
    if (reader.m_sheetIndex < sheet)
        refuse();
    return reader.page();
}

WorkbookPage ODSSheet::page() const
{
    std::vector<GridColumn> columns;
    columns.reserve(std::size_t(m_width) + 1);
    columns.push_back({QStringLiteral("#"), true});
    // m_width comes from the widest row on the page. Shorter rows yield empty strings for their
    // missing keys below, so each row has as many values as there are columns.
    for (int i = 0; i < m_width; ++i)
        columns.push_back({columnLetters(i)});
    std::vector<GridData::Row> rows;
    rows.reserve(m_rows.size());
    for (const Row& stored : m_rows) {
        GridData::Row row;
        row.reserve(std::size_t(m_width) + 1);
        row.push_back(GridValue::text(QString::number(stored.number)));
        for (int i = 0; i < m_width; ++i)
            row.push_back(GridValue::text(stored.cells.value(i)));
        rows.push_back(std::move(row));
    }
    GridData data(std::move(columns), std::move(rows));
    data.detectNumericColumns(GridData::kNumericSample);
    data.measureColumns();
    return {std::move(data), m_more};
}

bool ODSSheet::receive(const WorkbookXML::Event& event)
{
    switch (event.kind) {
    case WorkbookXML::Event::Kind::start:
        start(event.name, event.attributes);
        m_stack.push_back(event.name);
        return true;
    case WorkbookXML::Event::Kind::text:
        // Character data between cells or outside paragraphs is layout, not content.
        if (permitsText() && inParagraph())
            append(event.text);
        return true;
    case WorkbookXML::Event::Kind::end: return end(event.name);
    }
    return true;
}

bool ODSSheet::end(const Name& name)
{
    // The closing element is still on the stack, so its depth equals the stored one. Elements
    // nested in the cell close at a greater depth and pass by.
    if (m_cell && std::size_t(m_cell->depth) == m_stack.size()) {
        finishCell(*m_cell);
        m_cell.reset();
    }
    if (m_rowDepth == m_stack.size()) {
        finishRow();
        m_rowDepth.reset();
        // A nonempty row past the page has been counted, so the page's rows and its hasMore flag
        // are both settled.
        if (m_more)
            return false;
    }
    if (m_tableDepth == m_stack.size()) {
        m_tableDepth.reset();
        if (m_selected)
            return false;
    }
    if (m_stack.empty() || !(m_stack.back() == name))
        refuse();
    m_stack.pop_back();
    return true;
}

void ODSSheet::start(const Name& name, const Attributes& attributes)
{
    if (m_stack.empty() && !is(name, officeNS, u"document-content"))
        refuse();
    startSheet(name, attributes);
    // Only the selected sheet's inside is read.
    if (!m_tableDepth)
        return;
    startRow(name, attributes);
    startCell(name, attributes);
    startText(name, attributes);
}

void ODSSheet::startSheet(const Name& name, const Attributes& attributes)
{
    // Sheets are the tables at document-content / body / spreadsheet; tables in cells are not.
    if (!is(name, tableNS, u"table") || m_stack.size() != 3 || !is(m_stack[1], officeNS, u"body")
        || !is(m_stack[2], officeNS, u"spreadsheet"))
        return;
    if (m_names.size() >= sheetLimit)
        refuse();
    const std::optional<QString> written = attributes.value(u"name", tableNS);
    if (!written || written->isEmpty() || utf8Length(*written) > sheetNameLimit)
        refuse();
    // Uniqueness is judged on the name as written, not on the display form stored below.
    if (m_uniqueNames.contains(*written))
        refuse();
    m_uniqueNames.insert(*written);
    m_names.append(DisplayText::oneLine(*written));
    ++m_sheetIndex;
    // The table is not pushed yet, so + 1 gives the depth it is about to have: three open elements
    // make it 4.
    if (m_selected == m_sheetIndex)
        m_tableDepth = m_stack.size() + 1;
}

void ODSSheet::startRow(const Name& name, const Attributes& attributes)
{
    if (!is(name, tableNS, u"table-row") || m_rowDepth)
        return;
    // Rows of a table nested in a cell lie below something else and are not the sheet's.
    const bool direct = std::all_of(m_stack.cbegin() + std::ptrdiff_t(*m_tableDepth), m_stack.cend(), [](const Name& open) {
        return is(open, tableNS, u"table-rows") || is(open, tableNS, u"table-header-rows")
            || is(open, tableNS, u"table-row-group");
    });
    if (!direct)
        return;
    // Row numbers start at 1, so the first row may repeat up to 1'048'576 times. Once m_rowNumber
    // reaches 1'048'577 the room left is 0 and a further row is refused, even an empty one.
    m_repeats = repetitions(attributes.value(u"number-rows-repeated", tableNS), rowLimit + 1 - m_rowNumber);
    m_rowDepth = m_stack.size() + 1;
    m_column = 0;
    m_row.clear();
    m_rowBytes = 0;
}

void ODSSheet::startCell(const Name& name, const Attributes& attributes)
{
    // Only direct children of the row count as its cells. The row's own start tag stops here too,
    // since startRow() has just set a depth one above the stack's size.
    if (!m_rowDepth || *m_rowDepth != m_stack.size())
        return;
    const bool covered = is(name, tableNS, u"covered-table-cell");
    if (!covered && !is(name, tableNS, u"table-cell"))
        return;
    Cell cell;
    // The room left shrinks with the columns already passed: at m_column 16'000 a cell may repeat
    // 384 times at most.
    cell.repeats = repetitions(attributes.value(u"number-columns-repeated", tableNS), columnIndexLimit + 1 - m_column);
    // A covered cell takes up its columns, but its value attributes are ignored; paragraphs inside
    // it still count as text.
    cell.saved = covered ? QString() : savedValue(attributes);
    cell.depth = int(m_stack.size()) + 1;
    m_cell = std::move(cell);
}

void ODSSheet::startText(const Name& name, const Attributes& attributes)
{
    if (!permitsText())
        return;
    if (is(name, textNS, u"p")) {
        // The line break separates paragraphs, so none follows the last one. An empty first
        // paragraph still counts and leaves a leading break.
        if (m_cell->paragraphs > 0)
            append(QStringLiteral("\n"));
        ++m_cell->paragraphs;
        return;
    }
    if (name.namespaceName != textNS || !inParagraph())
        return;
    // One element can stand for a run of spaces: a count of 3 adds three, no count adds one, and a
    // count of 0 is refused.
    if (name.local == u"s")
        append(QString(repetitions(attributes.value(u"c", textNS), spacesLimit), u' '));
    else if (name.local == u"tab")
        append(QStringLiteral("\t"));
    else if (name.local == u"line-break")
        append(QStringLiteral("\n"));
}

bool ODSSheet::permitsText() const
{
    if (!m_cell)
        return false;
    // A cell's comment and a table inside the cell are not its text.
    return std::none_of(m_stack.cbegin() + m_cell->depth, m_stack.cend(), [](const Name& open) {
        return is(open, officeNS, u"annotation") || is(open, tableNS, u"table");
    });
}

bool ODSSheet::inParagraph() const
{
    // The whole stack is searched, so text in a span or link within a paragraph counts as well.
    return std::any_of(m_stack.cbegin(), m_stack.cend(), [](const Name& open) { return is(open, textNS, u"p"); });
}

void ODSSheet::append(const QString& text)
{
    // Requires an open cell, which both callers establish through permitsText(). The limit is in
    // UTF-8 bytes, not characters, and is tested before the text grows.
    const std::int64_t bytes = utf8Length(text);
    if (m_cell->textBytes + bytes > cellTextLimit)
        throw WorkbookXML::limitsError();
    m_cell->text += text;
    m_cell->textBytes += bytes;
}

void ODSSheet::finishCell(const Cell& cell)
{
    // The text shown in the cell wins; the value from its attributes fills in when there is none.
    const QString& value = cell.text.isEmpty() ? cell.saved : cell.text;
    // Columns past the display limit are dropped, not refused. At m_column 250 a cell repeated
    // 1'000 times keeps 6 copies, in columns 250 to 255, while m_column below still moves on to
    // 1'250.
    const std::int64_t kept = std::max<std::int64_t>(0, std::min<std::int64_t>(cell.repeats, SpreadsheetWorkbook::columnLimit - m_column));
    if (!value.isEmpty() && kept > 0) {
        const std::int64_t bytes = kept * utf8Length(value);
        if (m_rowBytes + bytes > rowByteLimit)
            throw WorkbookXML::limitsError();
        m_rowBytes += bytes;
        for (std::int64_t i = m_column; i < m_column + kept; ++i)
            m_row.insert(int(i), value);
    }
    m_column += cell.repeats;
}

void ODSSheet::finishRow()
{
    // An empty row moves the sheet's numbering on but does not count toward the offset. A row
    // whose content lies entirely past the column limit is empty here too.
    if (m_row.isEmpty()) {
        m_rowNumber += m_repeats;
        return;
    }
    // The repeats cover a range of nonempty rows, and this cuts out the part on the page. With
    // offset 200, 150 nonempty rows before, 100 repeats and row number 160, first is 200 and end
    // is 250: 50 rows are stored, numbered 210 to 259.
    const std::int64_t first = std::max<std::int64_t>(m_nonemptyRows, m_offset);
    const std::int64_t end = std::min<std::int64_t>(m_offset + SpreadsheetWorkbook::pageRows, m_nonemptyRows + m_repeats);
    if (first < end) {
        const std::int64_t count = end - first;
        // Each copy is charged in full, since page() expands every stored row into grid values.
        if (m_bytes + count * m_rowBytes > pageByteLimit)
            throw WorkbookXML::limitsError();
        m_bytes += count * m_rowBytes;
        for (std::int64_t i = first; i < end; ++i)
            m_rows.push_back({int(m_rowNumber + (i - m_nonemptyRows)), m_row});
        m_width = std::max(m_width, m_row.lastKey() + 1);
    }
    m_nonemptyRows += m_repeats;
    // At offset 0 the 201st nonempty row makes this true without being stored itself.
    m_more = m_offset + SpreadsheetWorkbook::pageRows < m_nonemptyRows;
    m_rowNumber += m_repeats;
}

int ODSSheet::repetitions(const std::optional<QString>& text, std::int64_t maximum)
{
    if (maximum < 1)
        refuse();
    if (!text)
        return 1;
    QStringView digits(*text);
    const bool negative = digits.startsWith(u'-');
    if (negative || digits.startsWith(u'+'))
        digits = digits.mid(1);
    // A lone sign, an empty attribute and a negative count, even -0, are refused; a leading plus
    // is accepted.
    if (digits.isEmpty() || negative)
        refuse();
    std::int64_t value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            refuse();
        // Past the maximum the count is refused anyway, so it never needs more than 64 bits.
        value = std::min<std::int64_t>(value * 10 + (c.unicode() - u'0'), maximum + 1);
    }
    // With a maximum of 5, "9999" is held at 6 after each digit and refused here, while "007"
    // gives 7 when the maximum allows it.
    if (value < 1 || value > maximum)
        refuse();
    return int(value);
}

QString ODSSheet::savedValue(const Attributes& attributes)
{
    const std::optional<QString> type = attributes.value(u"value-type", officeNS);
    std::optional<QString> value;
    if (type == u"float" || type == u"percentage" || type == u"currency")
        value = attributes.value(u"value", officeNS);
    else if (type == u"date")
        value = attributes.value(u"date-value", officeNS);
    else if (type == u"time")
        value = attributes.value(u"time-value", officeNS);
    else if (type == u"string")
        value = attributes.value(u"string-value", officeNS);
    else if (type == u"boolean") {
        const std::optional<QString> flag = attributes.value(u"boolean-value", officeNS);
        if (flag == u"true" || flag == u"1")
            return QStringLiteral("TRUE");
        if (flag == u"false" || flag == u"0")
            return QStringLiteral("FALSE");
        // A boolean must carry a readable value. The other types may lack theirs and fall through
        // to the formula.
        refuse();
    } else if (type && type != u"void")
        refuse();
    // A value that is present but empty is returned as it is; the formula is not tried.
    if (value)
        return *value;
    // Without a stored value the formula stands in, its namespace prefix ("of:") dropped.
    const std::optional<QString> formula = attributes.value(u"formula", tableNS);
    // For example, "of:=SUM([.A1])" becomes "=SUM([.A1])". A formula without an equals sign gives
    // an empty string.
    const qsizetype equals = formula ? formula->indexOf(u'=') : -1;
    return equals < 0 ? QString() : formula->mid(equals);
}

} // namespace vf
