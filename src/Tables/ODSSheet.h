#pragma once

#include "Platform/Cancel.h"
#include "Tables/SpreadsheetWorkbook.h"
#include "Tables/WorkbookXML.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace vf {

// The content member of an OpenDocument spreadsheet read as a stream: the names of its sheets, or
// one page of one sheet. Nothing is kept between pages, so each page parses from the start and
// stops once the page is known to be complete. Repeated rows and cells are expanded only as far
// as the page needs; every size a crafted file could grow is bounded.
class ODSSheet {
public:
    static constexpr int rowLimit = 1'048'576;
    static constexpr int columnIndexLimit = 16'383;
    static constexpr int spacesLimit = 262'144;
    static constexpr std::int64_t cellTextLimit = 262'144;
    static constexpr std::int64_t rowByteLimit = 2'097'152;
    static constexpr std::int64_t pageByteLimit = 2'097'152;
    static constexpr int sheetLimit = 500;
    static constexpr int sheetNameLimit = 1'024;
    static constexpr int offsetLimit = 1'048'576;

    // Every sheet's display name in document order. Throws what read() throws.
    static QStringList names(const QByteArray& data, const CancelToken& token = {});
    // The nonempty rows of sheet `sheet` (from 0) starting at nonempty row `offset`: a "#" column of
    // row numbers, then lettered columns. Throws PreviewError (limits, unsupported), the XML reader's
    // errors or Cancelled; never returns a partial page.
    static WorkbookPage read(const QByteArray& data, int sheet, int offset, const CancelToken& token = {});

private:
    using Name = WorkbookXML::Name;
    using Attributes = WorkbookXML::Attributes;
    struct Cell {
        int depth = 0;
        int repeats = 1;
        QString saved;
        QString text;
        std::int64_t textBytes = 0;
        int paragraphs = 0;
    };
    struct Row {
        int number = 0;
        QMap<int, QString> cells;
    };

    ODSSheet(std::optional<int> selected, int offset) : m_selected(selected), m_offset(offset) {}

    bool receive(const WorkbookXML::Event& event);
    bool end(const Name& name);
    void start(const Name& name, const Attributes& attributes);
    void startSheet(const Name& name, const Attributes& attributes);
    void startRow(const Name& name, const Attributes& attributes);
    void startCell(const Name& name, const Attributes& attributes);
    void startText(const Name& name, const Attributes& attributes);
    void append(const QString& text);
    void finishCell(const Cell& cell);
    void finishRow();
    bool permitsText() const;
    bool inParagraph() const;
    WorkbookPage page() const;

    static int repetitions(const std::optional<QString>& text, std::int64_t maximum);
    static QString savedValue(const Attributes& attributes);

    std::optional<int> m_selected;
    int m_offset = 0;
    std::vector<Name> m_stack;
    int m_sheetIndex = -1;
    std::optional<std::size_t> m_tableDepth;
    QStringList m_names;
    QSet<QString> m_uniqueNames;
    std::optional<std::size_t> m_rowDepth;
    int m_repeats = 1;
    std::int64_t m_rowNumber = 1;
    std::int64_t m_nonemptyRows = 0;
    std::int64_t m_column = 0;
    QMap<int, QString> m_row;
    std::int64_t m_rowBytes = 0;
    std::optional<Cell> m_cell;
    std::vector<Row> m_rows;
    std::int64_t m_bytes = 0;
    int m_width = 0;
    bool m_more = false;
};

} // namespace vf
