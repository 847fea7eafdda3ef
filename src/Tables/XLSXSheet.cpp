/*
 * Turns the XML events of one worksheet into a page of grid rows. WorkbookXML::read drives
 * receive(), which keeps the open elements on a stack: the start of a row or cell checks its
 * position, text gathers in buffers, the end of a cell turns them into shown text, and the end of
 * a row keeps it, merely counts it, or stops the parse. Cell and row code share m_rowCount, the
 * nonempty rows already passed, to tell whether the current row is on the page. page() runs last
 * and consumes the collected rows.
 */
#include "Tables/XLSXSheet.h"

#include "Previews/PreviewError.h"
#include "Support/UTF8Length.h"
#include "Tables/XLSXStyles.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vf {

namespace {

[[noreturn]] void refuse()
{
    throw PreviewError::unsupported();
}

} // namespace

XLSXSheet::XLSXSheet(const QStringList& strings, const XLSXStyles& styles, int offset)
    : m_strings(strings)
    , m_styles(styles)
    , m_offset(offset)
{
}

WorkbookPage XLSXSheet::read(const QByteArray& data, const QStringList& strings, const XLSXStyles& styles, int offset,
                             const CancelToken& token)
{
    if (offset < 0 || offset > lastRow)
        refuse();
    XLSXSheet sheet(strings, styles, offset);
    WorkbookXML::read(data, [&sheet](const WorkbookXML::Event& event) { return sheet.receive(event); }, token);
    return std::move(sheet).page();
}

QString XLSXSheet::columnName(int index)
{
    QString name;
    // The letters have no zero digit, hence the minus one in both steps: index 27 gives n = 28, so
    // 27 % 26 = 1 prepends B, then n = 27 / 26 = 1 prepends A, making AB.
    for (int n = index + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

WorkbookPage XLSXSheet::page() &&
{
    std::vector<GridColumn> columns;
    columns.reserve(std::size_t(m_width) + 1);
    columns.push_back({QStringLiteral("#"), true, 80});
    for (int i = 0; i < m_width; ++i)
        columns.push_back({columnName(i), false, 80});
    std::vector<GridData::Row> rows;
    rows.reserve(m_rows.size());
    for (auto& [number, cells] : m_rows) {
        // Cells start as empty text so that gaps in the sparse map show blank. Slot 0 holds the
        // sheet's own row number, which shifts the columns by one; the index stays in range
        // because finishCell() widened m_width for each cell kept.
        GridData::Row row(std::size_t(m_width) + 1, GridValue::text(QString()));
        row[0] = GridValue::text(QString::number(number));
        for (auto& [column, value] : cells)
            row[std::size_t(column) + 1] = std::move(value);
        rows.push_back(std::move(row));
    }
    WorkbookPage result{GridData(std::move(columns), std::move(rows)), m_more};
    result.data.detectNumericColumns(GridData::kNumericSample);
    result.data.measureColumns();
    return result;
}

bool XLSXSheet::isOpen(QStringView name) const
{
    return std::any_of(m_stack.cbegin(), m_stack.cend(), [name](const QString& open) { return open == name; });
}

bool XLSXSheet::receive(const WorkbookXML::Event& event)
{
    switch (event.kind) {
    case WorkbookXML::Event::Kind::start:
        // Runs before the push, so start() still finds the parent element on top of the stack.
        start(event.name.local, event.attributes);
        m_stack.append(event.name.local);
        return true;
    case WorkbookXML::Event::Kind::text:
        if (m_column < 0 || m_stack.isEmpty())
            return true;
        if (m_stack.last() == u"v")
            append(event.text, m_value);
        else if (m_stack.last() == u"f")
            append(event.text, m_formula);
        // The runs of a rich inline string join; its phonetic reading is left out.
        else if (m_stack.last() == u"t" && isOpen(u"is") && !isOpen(u"rPh"))
            append(event.text, m_inline);
        return true;
    case WorkbookXML::Event::Kind::end:
        if (event.name.local == u"c") {
            // Needs m_column to name the cell still; the reset afterwards makes receive() ignore
            // text until the next cell starts.
            finishCell();
            m_column = -1;
        } else if (event.name.local == u"row" && !endRow()) {
            return false;
        }
        if (!m_stack.isEmpty())
            m_stack.removeLast();
        return true;
    }
    return true;
}

bool XLSXSheet::endRow()
{
    // A row without shown text takes no place in the offset or on the page.
    if (m_row.empty())
        return true;
    if (m_rowCount >= m_offset) {
        // The page is full and another nonempty row has turned up: with 200 rows kept, the 201st
        // only sets m_more and ends the parse.
        if (m_rows.size() >= std::size_t(SpreadsheetWorkbook::pageRows)) {
            m_more = true;
            return false;
        }
        m_rows.emplace_back(m_rowNumber, std::move(m_row));
        m_row.clear();
    }
    ++m_rowCount;
    return true;
}

void XLSXSheet::start(const QString& name, const WorkbookXML::Attributes& attributes)
{
    if (m_stack.isEmpty() && name != u"worksheet")
        refuse();
    if (name == u"row")
        startRow(attributes);
    else if (name == u"c")
        startCell(attributes);
}

// A row must sit directly in sheetData and its number must exceed the previous one. Without an r
// attribute it follows on: after row 7 comes row 8. As m_previousRow starts at 0, zero and
// negative numbers fail the same test.
void XLSXSheet::startRow(const WorkbookXML::Attributes& attributes)
{
    if (m_stack.isEmpty() || m_stack.last() != u"sheetData")
        refuse();
    std::int64_t number = std::int64_t(m_previousRow) + 1;
    if (const std::optional<QString> written = attributes.value(u"r")) {
        const std::optional<std::int64_t> read = XLSXStyles::wholeNumber(*written);
        if (!read)
            refuse();
        number = *read;
    }
    if (number > lastRow || number <= m_previousRow)
        refuse();
    m_previousRow = m_rowNumber = int(number);
    m_previousColumn = -1;
    m_row.clear();
}

void XLSXSheet::startCell(const WorkbookXML::Attributes& attributes)
{
    if (m_stack.isEmpty() || m_stack.last() != u"row")
        refuse();
    const int column = reference(attributes.value(u"r"), m_rowNumber, m_previousColumn);
    if (column <= m_previousColumn)
        refuse();
    m_previousColumn = m_column = column;
    m_type = attributes.value(u"t").value_or(QStringLiteral("n"));
    m_style = 0;
    // Some writers spell "no style" as an empty attribute.
    if (const std::optional<QString> written = attributes.value(u"s"); written && !written->isEmpty()) {
        const std::optional<std::int64_t> style = XLSXStyles::wholeNumber(*written);
        if (!style || *style < 0)
            refuse();
        // Beyond every workbook's styles either way; formatting refuses it.
        m_style = int(std::min<std::int64_t>(*style, std::numeric_limits<int>::max()));
    }
    // The last cell's text must not leak into this one, and the byte counts restart so that
    // valueLimit holds per cell.
    m_value = {};
    m_formula = {};
    m_inline = {};
}

// Returns the 0-based column of a reference whose row must match the enclosing row. For AB12 the
// letters give 1, then 1 * 26 + 2 = 28, so the result is 27 and the row must be 12. Without a
// reference the cell takes the column after the previous one.
int XLSXSheet::reference(const std::optional<QString>& text, int row, int after)
{
    if (!text) {
        if (after + 1 > lastColumn)
            refuse();
        return after + 1;
    }
    if (text->isEmpty())
        refuse();
    std::int64_t column = 0;
    std::int64_t digits = 0;
    bool sawDigit = false;
    for (const QChar c : *text) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z') {
            // Tested before multiplying, which keeps the value small however many letters follow.
            // Letters after a digit, as in A1B, are refused too.
            if (sawDigit || column > lastColumn + 1)
                refuse();
            column = column * 26 + (u - u'A' + 1);
        } else if (u >= u'0' && u <= u'9') {
            sawDigit = true;
            // Leading zeros are allowed; anything past the last row cannot match.
            digits = std::min<std::int64_t>(digits * 10 + (u - u'0'), std::int64_t(lastRow) + 1);
        } else {
            refuse();
        }
    }
    if (column < 1 || column - 1 > lastColumn || !sawDigit || digits != row)
        refuse();
    return int(column - 1);
}

void XLSXSheet::append(QStringView text, Text& target)
{
    // One value can arrive in several text events, so the limit is held against the running total
    // before anything is added.
    const std::int64_t bytes = utf8Length(text);
    if (target.bytes + bytes > valueLimit)
        throw WorkbookXML::limitsError();
    target.text.append(text);
    target.bytes += bytes;
}

QString XLSXSheet::cellText() const
{
    if (m_type == u"s") {
        // A shared-string cell without an index is an empty, perhaps styled, cell.
        if (m_value.text.isEmpty())
            return {};
        const std::optional<std::int64_t> index = XLSXStyles::wholeNumber(m_value.text);
        if (!index || *index < 0 || *index >= m_strings.size())
            refuse();
        return m_strings.at(qsizetype(*index));
    }
    if (m_type == u"b") {
        if (m_value.text == u"1")
            return QStringLiteral("TRUE");
        if (m_value.text == u"0")
            return QStringLiteral("FALSE");
        refuse();
    }
    if (m_type == u"inlineStr")
        return m_inline.text;
    if (m_type == u"str" || m_type == u"e" || m_type == u"d")
        return m_value.text;
    if (m_type != u"n")
        refuse();
    if (!m_value.text.isEmpty())
        return m_styles.formatted(m_value.text, m_style);
    // A formula stored without a result shows itself, such as =A1+B1.
    return m_formula.text.isEmpty() ? QString() : u'=' + m_formula.text;
}

void XLSXSheet::finishCell()
{
    // Cells right of column IV are neither checked nor shown.
    if (m_column >= SpreadsheetWorkbook::columnLimit)
        return;
    // Converted even when the row is outside the page, so a bad type or string index is refused
    // there as well.
    const QString text = cellText();
    if (text.isEmpty())
        return;
    if (m_rowCount < m_offset || m_rows.size() >= std::size_t(SpreadsheetWorkbook::pageRows)) {
        // Outside the page: enough to count the row as nonempty.
        m_row.insert_or_assign(m_column, GridValue::text(QString()));
        return;
    }
    const std::int64_t bytes = utf8Length(text);
    if (m_bytes + bytes > pageTextLimit)
        throw WorkbookXML::limitsError();
    m_bytes += bytes;
    m_row.insert_or_assign(m_column, GridValue::text(text));
    m_width = std::max(m_width, m_column + 1);
}

} // namespace vf
