/*
 * Shows a spreadsheet file one sheet page at a time. The constructor's load opens the workbook and
 * reads page 0 of sheet 0; show() then keeps the workbook, fills the sheet picker and displays
 * that page. Later choices of a sheet or page go through showPage(), which reads from the kept
 * workbook and either displays the result or restores the picker. Work passed to load() captures
 * what it needs by value and does not touch the view, while the callbacks check a QPointer first.
 */
#include "TablesView/WorkbookPreviewView.h"

#include "Previews/PreviewError.h"
#include "PreviewsView/PreviewFooter.h"
#include "Tables/ODSWorkbook.h"
#include "Tables/XLSXWorkbook.h"
#include "TablesView/GridSourceView.h"
#include "TablesView/GridView.h"
#include "WindowSheets/ElidedLabel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace vf {

QString WorkbookPreviewView::summaryText()
{
    return QCoreApplication::translate("WorkbookPreviewView", "Values only; formulas aren’t recalculated.");
}

QString WorkbookPreviewView::noteText()
{
    return QCoreApplication::translate("WorkbookPreviewView", "Nonempty rows; first 256 columns.");
}

// Any format other than ods is opened as XLSX.
std::shared_ptr<SpreadsheetWorkbook> WorkbookPreviewView::openWorkbook(const URL& url, SpreadsheetFormat format,
                                                                       const CancelToken& token)
{
    if (format == SpreadsheetFormat::ods)
        return ODSWorkbook::open(url, token);
    return XLSXWorkbook::open(url, token);
}

WorkbookPreviewView::WorkbookPreviewView(URL url, SpreadsheetFormat format, Clipboard& clipboard, Opener open,
                                         QWidget* parent)
    : PreviewView(parent)
    , m_sourceView(new GridSourceView(clipboard))
    , m_format(format)
{
    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    // The source view was created without a parent; adding it to this layout makes the content
    // view its parent and owner.
    layout->addWidget(m_sourceView);
    m_sourceView->hide();

    const QPointer<WorkbookPreviewView> self(this);
    // A chosen sheet always starts at its first page.
    m_sourceView->onSelect = [self](int) {
        if (self)
            self->showPage(0);
    };
    m_sourceView->grid()->onPage = [self](int page) {
        if (self)
            self->showPage(page);
    };

    auto work = [url = std::move(url), format, open = std::move(open)](CancelToken token) -> Opened {
        std::shared_ptr<SpreadsheetWorkbook> book = open(url, format, token);
        // A missing workbook and one without sheets both count as unsupported. Past this check
        // sheet 0 exists, which the read below relies on.
        if (!book || book->sheetNames().isEmpty())
            throw PreviewError::unsupported();
        WorkbookPage first = book->page(0, 0, token);
        return {std::move(book), std::move(first)};
    };
    load<Opened>(std::move(work), nullptr, [self](Opened opened) {
        if (self)
            self->show(opened);
    });
}

WorkbookPreviewView::~WorkbookPreviewView() = default;

PreviewDocumentSearch* WorkbookPreviewView::documentSearch()
{
    return m_sourceView->grid();
}

// Sheets are added in the workbook's own order, so a picker index is also the sheet number given
// to page().
void WorkbookPreviewView::show(const Opened& opened)
{
    m_workbook = opened.book;
    for (const QString& name : m_workbook->sheetNames())
        m_sourceView->addSource(name);
    m_sourceView->picker()->setCurrentIndex(0);
    m_sourceView->show();
    show(opened.first, 0, 0);
}

// Does nothing until the workbook has been opened, after stop(), or when the picker has no valid
// sheet. These checks come before beginPageLoad(), since the grid stays disabled until a load
// ends.
void WorkbookPreviewView::showPage(int page)
{
    if (!m_workbook)
        return;
    const int sheet = m_sourceView->picker()->currentIndex();
    if (sheet < 0 || sheet >= m_workbook->sheetNames().size())
        return;
    m_sourceView->grid()->beginPageLoad();
    const QPointer<WorkbookPreviewView> self(this);
    // The work shares ownership of the workbook, so a stop() during the read clears m_workbook
    // without destroying the object being read. Sheet and page are fixed here, so the result is
    // shown under the numbers it was read for.
    auto work = [book = m_workbook, sheet, page](CancelToken token) { return book->page(sheet, page, token); };
    auto failed = [self](QString message) {
        if (!self)
            return;
        // Besides matching the rows still on screen, this makes the next page request read from
        // the shown sheet, because showPage() takes the sheet from the picker.
        self->m_sourceView->picker()->setCurrentIndex(self->m_shownSheet);
        self->m_sourceView->grid()->failPageLoad(message);
    };
    load<WorkbookPage>(std::move(work), std::move(failed), [self, sheet, page](WorkbookPage shown) {
        if (self)
            self->show(shown, sheet, page);
    });
}

// Common end of the first load and of later ones. Setting m_shownSheet here, and not when the
// request is made, keeps it on the last sheet whose page was really displayed.
void WorkbookPreviewView::show(const WorkbookPage& page, int sheet, int number)
{
    m_shownSheet = sheet;
    m_sourceView->picker()->setCurrentIndex(sheet);
    GridView* grid = m_sourceView->grid();
    grid->show(page.data);
    grid->setPage(number, page.hasMore);
    m_sourceView->summary()->setText(summaryText());
    // The label can shorten its text, so the tooltip carries the whole sentence.
    m_sourceView->summary()->setToolTip(summaryText());
    // The format's name is the same in every language.
    footer()->show({m_format == SpreadsheetFormat::ods ? QStringLiteral("ODS") : QStringLiteral("XLSX")}, noteText(),
                   std::nullopt);
}

// With the workbook gone showPage() returns early, and clearing the callbacks cuts the picker and
// page buttons off before the load is cancelled and the grid stopped.
void WorkbookPreviewView::stop()
{
    m_workbook.reset();
    m_sourceView->onSelect = nullptr;
    m_sourceView->grid()->onPage = nullptr;
    cancelLoad();
    m_sourceView->grid()->stop();
}

} // namespace vf
