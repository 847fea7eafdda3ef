#pragma once

#include "Platform/Cancel.h"
#include "Tables/GridData.h"

#include <QStringList>

#include <mutex>

namespace vf {

enum class SpreadsheetFormat { xlsx, ods };

// One page of a sheet: its nonempty rows (the first column numbers them) and whether a nonempty
// row follows.
struct WorkbookPage {
    GridData data;
    bool hasMore = false;
};

// What the workbook preview knows of an opened XLSX or ODS file. Page reads of one workbook run
// one after the other, whichever threads ask; each reader keeps its own state between them.
class SpreadsheetWorkbook {
public:
    static constexpr int pageRows = 200;
    static constexpr int columnLimit = 256;
    static constexpr int lastPage = 5'242;

    virtual ~SpreadsheetWorkbook() = default;
    SpreadsheetWorkbook(const SpreadsheetWorkbook&) = delete;
    SpreadsheetWorkbook& operator=(const SpreadsheetWorkbook&) = delete;

    // The sheets in workbook order, fit for one line; never empty; fixed once opened, so
    // readable from any thread.
    const QStringList& sheetNames() const noexcept { return m_sheetNames; }

    // Blocking; run it off the main thread. `sheet` indexes sheetNames(), `page` counts from 0
    // up to lastPage. Waits for a read already running on this workbook, then reads. Throws
    // PreviewError, the archive's errors, or Cancelled.
    WorkbookPage page(int sheet, int page, const CancelToken& token = {})
    {
        const std::lock_guard lock(m_reading);
        token.throwIfCancelled();
        return readPage(sheet, page, token);
    }

protected:
    explicit SpreadsheetWorkbook(QStringList sheetNames) : m_sheetNames(std::move(sheetNames)) {}
    // Called with the workbook's reading lock held: never two at a time.
    virtual WorkbookPage readPage(int sheet, int page, const CancelToken& token) = 0;

private:
    const QStringList m_sheetNames;
    std::mutex m_reading;
};

} // namespace vf
