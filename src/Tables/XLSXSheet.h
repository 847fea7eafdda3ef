#pragma once

#include "Platform/Cancel.h"
#include "Prefs/GridValue.h"
#include "Tables/SpreadsheetWorkbook.h"
#include "Tables/WorkbookXML.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

namespace vf {

class XLSXStyles;

// One page of an XLSX worksheet part: up to 200 nonempty rows after `offset` nonempty rows, the
// first 256 columns, values as stored (formulas are never evaluated). Rows before the page are
// parsed and checked but not kept, and the parse stops at the first nonempty row after the page.
class XLSXSheet {
public:
    static constexpr int lastRow = 1'048'576;
    static constexpr int lastColumn = 16'383; // XFD
    static constexpr std::int64_t valueLimit = 262'144; // UTF-8 bytes of one v, f or inline string
    static constexpr std::int64_t pageTextLimit = 2'097'152;

    // Blocking. Throws PreviewError (unsupported for a malformed sheet, or the limits message),
    // WorkbookXML::ParseError, or Cancelled; nothing partial is returned.
    static WorkbookPage read(const QByteArray& data, const QStringList& strings, const XLSXStyles& styles, int offset,
                             const CancelToken& token = {});

    // The letters of a 0-based column index: A … Z, AA, AB …
    static QString columnName(int index);

private:
    struct Text {
        QString text;
        std::int64_t bytes = 0;
    };
    using Cells = std::map<int, GridValue>;

    XLSXSheet(const QStringList& strings, const XLSXStyles& styles, int offset);
    bool receive(const WorkbookXML::Event& event);
    void start(const QString& name, const WorkbookXML::Attributes& attributes);
    void startRow(const WorkbookXML::Attributes& attributes);
    void startCell(const WorkbookXML::Attributes& attributes);
    bool endRow();
    void finishCell();
    QString cellText() const;
    bool isOpen(QStringView name) const;
    static int reference(const std::optional<QString>& text, int row, int after);
    static void append(QStringView text, Text& target);
    WorkbookPage page() &&;

    const QStringList& m_strings;
    const XLSXStyles& m_styles;
    const int m_offset;
    QStringList m_stack;
    int m_rowNumber = 0;
    int m_previousRow = 0;
    int m_rowCount = 0;
    int m_column = -1;
    int m_previousColumn = -1;
    QString m_type;
    int m_style = 0;
    Text m_value;
    Text m_formula;
    Text m_inline;
    Cells m_row;
    std::vector<std::pair<int, Cells>> m_rows;
    std::int64_t m_bytes = 0;
    int m_width = 0;
    bool m_more = false;
};

} // namespace vf
