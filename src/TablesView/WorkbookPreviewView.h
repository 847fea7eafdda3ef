#pragma once

#include "Platform/URL.h"
#include "PreviewsView/PreviewView.h"
#include "Tables/SpreadsheetWorkbook.h"

#include <functional>
#include <memory>

namespace vf {

class Clipboard;
class GridSourceView;

// An XLSX or ODS file as a paged grid under a sheet picker. Opening the workbook and reading the
// first page of its first sheet is one load, so the preview appears with data; every later page
// is a load of its own through the workbook, whose reads never overlap. A page that fails keeps
// the page shown, puts the picker back and says why in the grid's status line. Main thread.
class WorkbookPreviewView final : public PreviewView {
    Q_OBJECT
public:
    // Blocking, off the main thread: the opened workbook, or a throw (PreviewError, the
    // archive's errors, Cancelled).
    using Opener =
        std::function<std::shared_ptr<SpreadsheetWorkbook>(const URL&, SpreadsheetFormat, const CancelToken&)>;

    // The program's opener: the ODS or the XLSX reader, by format.
    static std::shared_ptr<SpreadsheetWorkbook> openWorkbook(const URL& url, SpreadsheetFormat format,
                                                             const CancelToken& token);

    WorkbookPreviewView(URL url, SpreadsheetFormat format, Clipboard& clipboard, Opener open = &openWorkbook,
                        QWidget* parent = nullptr);
    ~WorkbookPreviewView() override;

    using QWidget::show;

    // The grid's find on the page.
    PreviewDocumentSearch* documentSearch() override;
    // Lets the workbook go and ends all work; no page can be asked for afterwards.
    void stop() override;

    GridSourceView* sourceView() const noexcept { return m_sourceView; }
    SpreadsheetFormat format() const noexcept { return m_format; }
    // None until opened, and again after stop().
    const std::shared_ptr<SpreadsheetWorkbook>& workbook() const noexcept { return m_workbook; }
    // The sheet whose page the grid shows.
    int shownSheet() const noexcept { return m_shownSheet; }

    static QString summaryText();
    static QString noteText();

private:
    struct Opened {
        std::shared_ptr<SpreadsheetWorkbook> book;
        WorkbookPage first;
    };

    void show(const Opened& opened);
    // Reads that page of the sheet the picker shows.
    void showPage(int page);
    void show(const WorkbookPage& page, int sheet, int number);

    GridSourceView* m_sourceView;
    SpreadsheetFormat m_format;
    std::shared_ptr<SpreadsheetWorkbook> m_workbook;
    int m_shownSheet = 0;
};

} // namespace vf
